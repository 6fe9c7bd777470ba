import { render, screen, waitFor, within } from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import { describe, expect, it } from 'vitest';
import { useStore } from '../../shared/session/storeContext';
import { ADA, BOLA, defaultStore, installFakeCore, OWNER } from '../../test/fakeCore';
import { renderedPath, renderInRoot, renderRoute } from '../../test/renderRoute';

const notices = () => within(screen.getByRole('region', { name: 'Notifications' }));
const nav = () => within(screen.getByRole('navigation', { name: 'Settings' }));
const title = (name: string) => screen.findByRole('heading', { level: 1, name });

describe('the settings frame', () => {
  it('lists the tabs the core allows, in their groups', async () => {
    installFakeCore({ signedIn: ADA.id });
    const { unmount } = renderRoute('/settings/general');
    await title('General');
    for (const label of ['General', 'Personal Info', 'Security', 'Business Info', 'Branches', 'Roles', 'Payment Methods', 'Alerts', 'System'])
      expect(nav().getByRole('link', { name: label })).toBeTruthy();
    expect(nav().queryByRole('link', { name: 'Diagnostics' })).toBeNull();
    expect(nav().getByRole('heading', { name: 'Business' })).toBeTruthy();
    unmount();

    installFakeCore({ signedIn: BOLA.id });
    renderRoute('/settings/general');
    await title('General');
    expect(nav().getAllByRole('link').map((l) => l.textContent)).toEqual(['General', 'Security', 'Alerts']);
  });

  it('opens aliases at their tab and sends a refused tab to General', async () => {
    installFakeCore({ signedIn: OWNER.id });
    const { unmount } = renderRoute('/settings/account');
    await title('Personal Info');
    expect(renderedPath()).toBe('/settings/personal-info');
    unmount();

    installFakeCore({ signedIn: OWNER.id });
    const second = renderRoute('/settings/appearance');
    await title('General');
    expect(renderedPath()).toBe('/settings/general');
    second.unmount();

    installFakeCore({ signedIn: BOLA.id });
    renderRoute('/settings/store');
    await title('General');
    expect(renderedPath()).toBe('/settings/general');
  });

  it('shows the tab list with descriptions on a narrow window', async () => {
    window.matchMedia = ((query: string) => ({
      matches: query === '(max-width: 767px)',
      media: query,
      addEventListener: () => {},
      removeEventListener: () => {},
    })) as unknown as typeof window.matchMedia;
    try {
      installFakeCore({ signedIn: ADA.id });
      const user = userEvent.setup();
      renderRoute('/settings');
      await title('Settings');
      const roles = await screen.findByRole('link', { name: /Roles & Permissions/ });
      expect(within(roles).getByText('Custom staff permissions')).toBeTruthy();
      await user.click(screen.getByRole('link', { name: /Alerts/ }));
      // The pressed link is gone with the list: focus goes to the tab's heading, not <body>.
      const alerts = await title('Alerts');
      await waitFor(() => expect(document.activeElement).toBe(alerts));
      await user.click(screen.getByRole('link', { name: 'Back' }));
      expect(document.activeElement).toBe(await title('Settings'));
    } finally {
      // @ts-expect-error jsdom has no matchMedia of its own
      delete window.matchMedia;
    }
  });
});

describe('the store context', () => {
  function Probe() {
    const { t, storeType, theme, loading } = useStore();
    return <output>{loading ? 'loading' : `${storeType}:${t('products')}:${t('category')}:${t('supplier')}:${theme}`}</output>;
  }

  it("speaks the store type's words and puts its colour preset on the page", async () => {
    installFakeCore({ signedIn: ADA.id, stores: [defaultStore({ store_type: 'grocery', theme: 'ocean' })] });
    renderInRoot(<Probe />);
    expect(await screen.findByText('grocery:Items:Department:supplier:ocean')).toBeTruthy();
    await waitFor(() => expect(document.documentElement.classList.contains('theme-ocean')).toBe(true));
  });

  it('refuses to be read outside its provider', () => {
    expect(() => renderInRootless()).toThrow('useStore must be used within a StoreProvider');
  });
});

function renderInRootless() {
  function Bare() {
    useStore();
    return null;
  }
  // Rendering throws synchronously; React reports it too.
  const original = console.error;
  console.error = () => {};
  try {
    return render(<Bare />);
  } finally {
    console.error = original;
  }
}

describe('register configs and alerts', () => {
  it('saves a register switch at once', async () => {
    const core = installFakeCore({ signedIn: ADA.id });
    const user = userEvent.setup();
    renderRoute('/settings/register-configs');
    const toggle = await screen.findByRole('switch', { name: 'Require Sale Notes' });
    expect(toggle.getAttribute('aria-checked')).toBe('false');
    await user.click(toggle);
    await waitFor(() => expect(toggle.getAttribute('aria-checked')).toBe('true'));
    expect(core.calls('settings.updateStore')).toEqual([{ changes: { require_sale_notes: 1 } }]);
  });

  it('saves the alert preferences, reading unreadable days as 90', async () => {
    const core = installFakeCore({ signedIn: BOLA.id });
    const user = userEvent.setup();
    renderRoute('/settings/alerts');
    await user.click(await screen.findByRole('switch', { name: 'Low Stock Warning' }));
    await user.clear(screen.getByLabelText('Days before expiry to warn'));
    await user.click(screen.getByRole('button', { name: 'Save Alert Preferences' }));
    expect(await notices().findByText('Alert preferences updated')).toBeTruthy();
    expect(core.calls('settings.updateAlerts')).toEqual([
      { changes: { low_stock_warning: 0, expiry_warning: 1, expiry_warning_days: 90 } },
    ]);
  });
});

describe('the General tab', () => {
  it('saves the regional settings', async () => {
    const core = installFakeCore({ signedIn: ADA.id, stores: [defaultStore({ vat_percentage: null })] });
    const user = userEvent.setup();
    renderRoute('/settings/general');
    const card = await screen.findByRole('region', { name: 'Regional settings' });
    expect(await within(card).findByText('Nigerian Naira (\u20A6)')).toBeTruthy();
    await user.click(within(card).getByRole('button', { name: 'Edit' }));
    await user.selectOptions(within(card).getByLabelText('Currency'), 'GHS');
    await user.clear(within(card).getByLabelText('Reseller Commission (%)'));
    await user.click(within(card).getByRole('button', { name: 'Save Regional Settings' }));
    expect(await notices().findByText('Regional settings updated')).toBeTruthy();
    expect(core.calls('settings.updateStore')).toEqual([
      { changes: { currency: 'GHS', vat_percentage: 0, reseller_commission_percentage: 0 } },
    ]);
  });

  it('hides the regional settings from staff without store settings', async () => {
    installFakeCore({ signedIn: BOLA.id });
    renderRoute('/settings/general');
    await screen.findByRole('region', { name: 'Appearance' });
    expect(screen.queryByRole('region', { name: 'Regional settings' })).toBeNull();
  });
});

describe('payment methods and accounts', () => {
  it('moves a method switched off and on again to the end of the list', async () => {
    const core = installFakeCore({ signedIn: ADA.id });
    const user = userEvent.setup();
    renderRoute('/settings/payment-methods');
    const cash = await screen.findByRole('switch', { name: 'Cash' });
    await user.click(cash);
    await waitFor(() => expect(cash.getAttribute('aria-checked')).toBe('false'));
    await user.click(cash);
    await waitFor(() => expect(cash.getAttribute('aria-checked')).toBe('true'));
    expect(core.calls('settings.updatePaymentMethods').map((c) => (c.changes as { enabled_payment_methods: string[] }).enabled_payment_methods)).toEqual([
      ['card', 'transfer', 'credit', 'mixed'],
      ['card', 'transfer', 'credit', 'mixed', 'cash'],
    ]);
  });

  // All five methods could be switched off without a warning.
  it('keeps the last method on and says why beneath the switches', async () => {
    installFakeCore({ signedIn: ADA.id, stores: [defaultStore({ enabled_payment_methods: '["cash"]' })] });
    const user = userEvent.setup();
    renderRoute('/settings/payment-methods');
    const cash = await screen.findByRole('switch', { name: 'Cash' });
    await user.click(cash);
    const message = 'Keep at least one payment method on: the till needs one to take a sale.';
    expect(await screen.findByText(message)).toBeTruthy();
    expect(notices().queryByText(message)).toBeNull();
    expect(cash.getAttribute('aria-checked')).toBe('true');

    await user.click(screen.getByRole('switch', { name: 'Card / POS' }));
    await waitFor(() => expect(screen.queryByText(message)).toBeNull());
  });

  it('adds a terminal as this device’s card default and labels accounts by type', async () => {
    const core = installFakeCore({
      signedIn: ADA.id,
      paymentAccounts: [{ id: 'pa_1', name: 'Zenith Main', account_type: 'bank', bank_name: 'Zenith Bank', account_number: '0123' }],
    });
    const user = userEvent.setup();
    renderRoute('/settings/payment-methods');
    expect(await screen.findByText('Bank Account \u2022 Zenith Bank \u2022 0123')).toBeTruthy();

    await user.click(screen.getByRole('button', { name: 'Add Account' }));
    const dialog = screen.getByRole('dialog', { name: 'Add Payment Account' });
    await user.click(within(dialog).getByRole('button', { name: 'Save Account' }));
    expect(await notices().findByText('Account name is required')).toBeTruthy();
    expect(core.calls('settings.savePaymentAccount')).toEqual([]);

    await user.type(within(dialog).getByLabelText('Account Name *'), 'Moniepoint POS 1');
    await user.selectOptions(within(dialog).getByLabelText('Account Type'), 'pos_terminal');
    await user.click(within(dialog).getByLabelText('Set as default for Card on this device'));
    await user.click(within(dialog).getByRole('button', { name: 'Save Account' }));
    expect(await notices().findByText('Account added successfully')).toBeTruthy();
    expect(core.calls('settings.savePaymentAccount')).toEqual([
      { fields: { name: 'Moniepoint POS 1', account_type: 'pos_terminal', bank_name: '', account_number: '' }, setAsDefault: true },
    ]);
    expect(await screen.findByText('POS Terminal')).toBeTruthy();

    // Editing the device default shows its box ticked.
    await user.click(screen.getByRole('button', { name: 'Edit Moniepoint POS 1' }));
    const edit = screen.getByRole('dialog', { name: 'Edit Account' });
    expect((within(edit).getByLabelText('Set as default for Card on this device') as HTMLInputElement).checked).toBe(true);
  });

  it('deletes an account after asking', async () => {
    const core = installFakeCore({
      signedIn: ADA.id,
      paymentAccounts: [{ id: 'pa_1', name: 'Opay', account_type: 'mobile_money', bank_name: null, account_number: null }],
    });
    const user = userEvent.setup();
    renderRoute('/settings/payment-methods');
    expect(await screen.findByText('Mobile Money')).toBeTruthy();
    await user.click(screen.getByRole('button', { name: 'Delete Opay' }));
    const dialog = screen.getByRole('alertdialog', { name: 'Delete Account?' });
    await user.click(within(dialog).getByRole('button', { name: 'Delete' }));
    expect(await notices().findByText('Account deleted')).toBeTruthy();
    expect(await screen.findByText('No payment accounts configured')).toBeTruthy();
    expect(core.calls('settings.deletePaymentAccount')).toEqual([{ id: 'pa_1' }]);
  });
});

describe('business information', () => {
  const PNG_HEADER = [0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a, 0, 0, 0, 13, 0x49, 0x48, 0x44, 0x52, 0, 0, 0, 2, 0, 0, 0, 3];

  // A PNG of `bytes` bytes (its header, then zeros), or any other content under the PNG name.
  function file(bytes: number, name = 'logo.png', content?: string) {
    if (content !== undefined) return new File([content], name, { type: 'image/png' });
    const data = new Uint8Array(bytes);
    data.set(PNG_HEADER);
    return new File([data], name, { type: 'image/png' });
  }

  const beside = (label: string) => {
    const input = screen.getByLabelText(label);
    const ids = (input.getAttribute('aria-describedby') ?? '').split(' ');
    return ids.map((id) => document.getElementById(id)?.textContent ?? '').join(' ').trim();
  };

  it('refuses a logo above 1 MB without a call and stores one of exactly 1 MB', async () => {
    const core = installFakeCore({ signedIn: ADA.id });
    const user = userEvent.setup();
    renderRoute('/settings/business-info');
    const input = await screen.findByLabelText('Logo file');
    await user.upload(input, file(1048577));
    expect(await screen.findByText('Logo file too large. Max 1MB.')).toBeTruthy();
    expect(beside('Logo file')).toContain('Logo file too large. Max 1MB.');
    expect(core.calls('settings.updateStore')).toEqual([]);

    await user.upload(input, file(1048576));
    expect(await notices().findByText('Logo updated successfully')).toBeTruthy();
    const sent = core.calls('settings.updateStore')[0]!.changes as { logo_url: string };
    expect(sent.logo_url.startsWith('data:image/png;base64,')).toBe(true);
    expect(await screen.findByRole('button', { name: 'Change Logo' })).toBeTruthy();
  });

  // A text file renamed .png was accepted with "Logo updated successfully".
  it('shows the core’s refusal of a file that is no image beside the logo, and no success', async () => {
    const core = installFakeCore({ signedIn: ADA.id });
    const user = userEvent.setup();
    renderRoute('/settings/business-info');
    await user.upload(await screen.findByLabelText('Logo file'), file(0, 'notes.png', 'Shopping list: milk, bread'));
    const refusal = 'This file is not an image. Choose a PNG, JPG, GIF, WebP or SVG file.';
    await waitFor(() => expect(beside('Logo file')).toContain(refusal));
    expect(notices().queryByText('Logo updated successfully')).toBeNull();
    expect(notices().queryByText(refusal)).toBeNull();
    expect(core.calls('settings.updateStore')).toHaveLength(1);
    expect(screen.getByRole('button', { name: 'Upload Logo' })).toBeTruthy();
  });

  // "not-an-email", "call me maybe" and a name of blanks were saved; the refusal then showed only as a toast.
  it.each([
    ['Business Name', '   ', 'Business Name cannot be empty'],
    ['Email', 'not-an-email', 'Enter a valid email address, like name@example.com'],
    ['Phone Number', 'call me maybe', 'Enter a phone number of 7 to 15 digits; only spaces, +, -, ( and ) may go between them'],
  ])('marks %s with the core’s refusal of %j and keeps the form open', async (label, typed, message) => {
    installFakeCore({ signedIn: ADA.id });
    const user = userEvent.setup();
    renderRoute('/settings/business-info');
    const card = await screen.findByRole('region', { name: 'Business Information' });
    await user.click(within(card).getByRole('button', { name: 'Edit business information' }));
    const input = within(card).getByLabelText(label);
    await user.clear(input);
    await user.type(input, typed);
    await user.click(screen.getByRole('button', { name: 'Save Changes' }));
    await waitFor(() => expect(beside(label)).toContain(message));
    expect(input.getAttribute('aria-invalid')).toBe('true');
    expect(notices().queryByText(message)).toBeNull();
    expect(notices().queryByText('Store profile updated')).toBeNull();

    // Changing the field takes the mark away.
    await user.type(input, 'x');
    expect(input.getAttribute('aria-invalid')).toBeNull();
    expect(screen.queryByText(message)).toBeNull();
  });

  it('switches the business vertical at once', async () => {
    const core = installFakeCore({ signedIn: ADA.id });
    const user = userEvent.setup();
    renderRoute('/settings/business-info');
    await user.click(await screen.findByRole('button', { name: 'Grocery' }));
    expect(await notices().findByText('Switched to Grocery mode')).toBeTruthy();
    expect(core.calls('settings.updateStore')).toEqual([{ changes: { store_type: 'grocery' } }]);
    await waitFor(() => expect(screen.getByRole('button', { name: 'Grocery' }).getAttribute('aria-pressed')).toBe('true'));
  });

  it('saves the identity after the pencil, showing the core’s refusal of a taken slug', async () => {
    const core = installFakeCore({ signedIn: ADA.id });
    const user = userEvent.setup();
    renderRoute('/settings/business-info');
    const card = await screen.findByRole('region', { name: 'Business Information' });
    expect(within(card).getAllByText('Not set').length).toBeGreaterThan(0);
    await user.click(within(card).getByRole('button', { name: 'Edit business information' }));
    await user.type(within(card).getByLabelText('Tax / VAT Number'), 'TIN-77');
    await user.click(screen.getByRole('button', { name: 'Edit Store URL Slug' }));
    const slug = screen.getByLabelText('Store URL Slug');
    await user.clear(slug);
    await user.type(slug, 'taken');
    await user.click(screen.getByRole('button', { name: 'Save Changes' }));
    expect(await notices().findByText('That Store URL Slug is already taken. Please choose another.')).toBeTruthy();

    await user.clear(slug);
    await user.type(slug, 'ada');
    core.state.cloudOnline = false; // an unchanged slug needs no cloud
    await user.click(screen.getByRole('button', { name: 'Save Changes' }));
    expect(await notices().findByText('Store profile updated')).toBeTruthy();
    expect(core.calls('settings.saveBusinessInfo').at(-1)).toMatchObject({ changes: { tax_number: 'TIN-77', store_slug: 'ada' } });
    expect(await within(card).findByText('TIN-77')).toBeTruthy();
  });

  it('says when the storefront address may change again', async () => {
    installFakeCore({ signedIn: ADA.id, stores: [defaultStore({ slug_locked: '1 Jul 2026' })] });
    const user = userEvent.setup();
    renderRoute('/settings/business-info');
    const card = await screen.findByRole('region', { name: 'Business Information' });
    await user.click(within(card).getByRole('button', { name: 'Edit business information' }));
    await user.click(screen.getByRole('button', { name: 'Edit Store URL Slug' }));
    expect(
      await notices().findByText(
        "You can change your storefront URL once every 6 months. You'll be able to change it again on 1 Jul 2026 — contact support if you need it sooner.",
      ),
    ).toBeTruthy();
    expect(screen.queryByLabelText('Store URL Slug')).toBeNull();
  });
});

describe('cloud-backed tabs', () => {
  it('show their failure texts in place when the cloud is out of reach', async () => {
    installFakeCore({ signedIn: ADA.id, cloudOnline: false });
    renderRoute('/settings/branches');
    expect(await screen.findByText('Failed to load fleet overview - check your connection.')).toBeTruthy();
    expect(await screen.findByText('This needs an internet connection. Check your connection and try again.')).toBeTruthy();
    // The local switch still works offline.
    expect(screen.getByRole('switch', { name: 'Allow staff to request stock transfers' })).toHaveProperty('disabled', false);
  });

  it('keep the active store from being deleted', async () => {
    installFakeCore({
      signedIn: ADA.id,
      branches: [
        { id: 'store-a', name: 'Ada Pharmacy', location: 'Ikeja', store_type: 'pharmacy' },
        { id: 'store-b', name: 'Ada Lekki', location: null, store_type: 'grocery' },
      ],
    });
    renderRoute('/settings/branches');
    expect(await screen.findByRole('button', { name: 'Delete Ada Pharmacy' })).toHaveProperty('disabled', true);
    expect(screen.getByRole('button', { name: 'Delete Ada Lekki' })).toHaveProperty('disabled', false);
    const row = screen.getByRole('row', { name: /Ada Lekki/ });
    expect(within(row).getByText('\u2014')).toBeTruthy();
    expect(within(row).getByText('Grocery')).toBeTruthy();
  });

  it('requires a store name in the store form', async () => {
    const core = installFakeCore({ signedIn: ADA.id });
    const user = userEvent.setup();
    renderRoute('/settings/branches');
    await user.click((await screen.findAllByRole('button', { name: 'Add Store' }))[0]!);
    const dialog = screen.getByRole('dialog', { name: 'Register New Store' });
    await user.click(within(dialog).getByRole('button', { name: 'Register Store' }));
    expect(await notices().findByText('Store name is required')).toBeTruthy();
    expect(core.calls('settings.createBranch')).toEqual([]);
  });

  // Personal Info always failed with "Failed to load your account details", also for a local user.
  it('show the local account with the cloud-only phone marked when the cloud is out of reach', async () => {
    installFakeCore({ signedIn: OWNER.id, cloudOnline: false });
    renderRoute('/settings/personal-info');
    const card = await screen.findByRole('region', { name: 'Personal Information' });
    expect(await within(card).findByRole('note')).toHaveProperty(
      'textContent',
      'Showing the account saved on this device. The phone number and editing need this device linked to Kelvane Cloud and online.',
    );
    expect((within(card).getByLabelText('First Name') as HTMLInputElement).value).toBe('Ngozi');
    expect((within(card).getByLabelText('Username') as HTMLInputElement).value).toBe('owner');
    expect(within(card).getByText('Kept in your Kelvane Cloud account only.')).toBeTruthy();
    expect(within(card).queryByRole('button', { name: 'Edit' })).toBeNull();
    expect(screen.queryByText('Failed to load your account details. Check your connection and try again.')).toBeNull();
  });

  it('let the cloud account be edited when the cloud answers', async () => {
    installFakeCore({ signedIn: OWNER.id });
    renderRoute('/settings/personal-info');
    const card = await screen.findByRole('region', { name: 'Personal Information' });
    expect(await within(card).findByRole('button', { name: 'Edit' })).toBeTruthy();
    expect(within(card).queryByRole('note')).toBeNull();
  });
});
