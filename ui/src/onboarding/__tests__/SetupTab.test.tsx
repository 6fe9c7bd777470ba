import { screen, waitFor, within } from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import { describe, expect, it, vi } from 'vitest';
import { ADA, defaultStore, installFakeCore } from '../../test/fakeCore';
import { renderedPath, renderRoute } from '../../test/renderRoute';

const notices = () => within(screen.getByRole('region', { name: 'Notifications' }));
type User = ReturnType<typeof userEvent.setup>;

async function fillAdmin(user: User, pin = '2468') {
  await user.type(screen.getByLabelText('First Name'), 'Ngozi');
  await user.type(screen.getByLabelText('Last Name'), 'Eze');
  await user.type(screen.getByLabelText('Username'), 'NGOZI');
  await user.type(screen.getByLabelText('Secure PIN'), pin);
}

/** The new business's account fields and its administrator, as an owner types them. */
async function fillNewBusiness(user: User) {
  await user.type(await screen.findByLabelText('Store Name'), 'Mercy Pharmacy');
  await user.type(screen.getByLabelText('Email Address'), 'owner@mercy.ng');
  await user.type(screen.getByLabelText('Phone Number'), '08031234567');
  await user.type(screen.getByLabelText('Password'), 's3cret-pass');
  await user.type(screen.getByLabelText('Confirm Password'), 's3cret-pass');
  await fillAdmin(user);
}

/** The message shown beside a field: the element its control points to. */
function errorOf(label: string): string | null {
  const id = screen.getByLabelText(label).getAttribute('aria-describedby');
  return id ? (document.getElementById(id)?.textContent ?? null) : null;
}

describe('the welcome card', () => {
  it('offers the four ways to start, the first focused, and goes back to the sign-in', async () => {
    installFakeCore({ users: [], stores: [], activeStoreId: null });
    const user = userEvent.setup();
    renderRoute('/setup');
    expect(await screen.findByRole('heading', { level: 1, name: 'Welcome to Kelvane' })).toBeTruthy();
    expect(renderedPath()).toBe('/login?tab=setup');
    const choices: Array<[RegExp, string]> = [
      [/Set Up New Business/, '/login?tab=setup&step=register'],
      [/Sign In to Existing Account/, '/login?tab=setup&step=cloud'],
      [/Restore from Backup/, '/login?tab=setup&step=backup'],
      [/Start on this device only/, '/login?tab=setup&step=offline'],
    ];
    for (const [name, href] of choices) expect(screen.getByRole('link', { name }).getAttribute('href')).toBe(href);
    expect(document.activeElement).toBe(screen.getByRole('link', { name: /Set Up New Business/ }));
    await user.click(screen.getByRole('button', { name: 'Back' }));
    await waitFor(() => expect(renderedPath()).toBe('/login'));
  });
});

describe('starting on this device only', () => {
  it('shows the core’s checks beside their fields, then signs the new administrator in on Enter', async () => {
    const core = installFakeCore({ users: [], stores: [], activeStoreId: null });
    const user = userEvent.setup();
    renderRoute('/login?tab=setup&step=offline');
    expect(await screen.findByRole('heading', { level: 1, name: 'Start on this device only' })).toBeTruthy();
    await waitFor(() => expect(document.activeElement).toBe(screen.getByLabelText('Store Type')));

    await user.type(screen.getByLabelText('Store Name'), 'Mercy Pharmacy');
    await fillAdmin(user, '246');
    await user.keyboard('{Enter}');
    await waitFor(() => expect(errorOf('Secure PIN')).toBe('Please enter a complete 4-digit PIN'));
    expect(core.state.users).toEqual([]);

    await user.type(screen.getByLabelText('Secure PIN'), '8');
    await user.keyboard('{Enter}');
    expect(await screen.findByRole('heading', { level: 1, name: 'Dashboard' })).toBeTruthy();
    expect(notices().getByText('Mercy Pharmacy is ready on this device.')).toBeTruthy();
    expect(core.calls('identity.startOffline').at(-1)).toEqual({
      storeName: 'Mercy Pharmacy', storeType: 'pharmacy', firstName: 'Ngozi', lastName: 'Eze', username: 'ngozi', pin: '2468',
    });
    expect(core.state.signedIn).toBe(core.state.users[0]!.id);
  });
});

describe('registering a new business', () => {
  it('shows a password mismatch under its field and sends nothing further', async () => {
    const core = installFakeCore({ users: [], stores: [], activeStoreId: null });
    const user = userEvent.setup();
    renderRoute('/login?tab=setup&step=register');
    await user.type(await screen.findByLabelText('Store Name'), 'Mercy Pharmacy');
    await user.type(screen.getByLabelText('Email Address'), 'Owner@Mercy.ng');
    expect((screen.getByLabelText('Email Address') as HTMLInputElement).value).toBe('owner@mercy.ng');
    await user.type(screen.getByLabelText('Phone Number'), '08031234567');
    await user.type(screen.getByLabelText('Password'), 's3cret-pass');
    await user.type(screen.getByLabelText('Confirm Password'), 'other-pass');
    await fillAdmin(user);
    await user.click(screen.getByRole('button', { name: 'Complete Setup' }));
    await waitFor(() => expect(errorOf('Confirm Password')).toBe('Passwords do not match'));
    expect(core.state.stores).toEqual([]);
  });

  it('asks before wiping another store, signs out on Keep Current Store and links on Wipe', async () => {
    const core = installFakeCore({ users: [], stores: [defaultStore()], activeStoreId: 'store-a' });
    const user = userEvent.setup();
    renderRoute('/login?tab=setup&step=register');
    const fill = async () => {
      await fillNewBusiness(user);
      await user.click(screen.getByRole('button', { name: 'Complete Setup' }));
    };
    await fill();
    const dialog = await screen.findByRole('alertdialog', { name: 'Confirm New Account Setup' });
    expect(dialog.textContent).toContain('This device is already configured with local data for \u201CAda Pharmacy\u201D.');
    expect(dialog.textContent).toContain('to make room for the new, empty store.');
    await user.click(within(dialog).getByRole('button', { name: 'Keep Current Store' }));
    await waitFor(() => expect(screen.queryByRole('alertdialog')).toBeNull());
    expect(core.state.pendingSetup).toBeNull();
    expect(core.state.stores.map((s) => s.id)).toEqual(['store-a']);

    await user.clear(screen.getByLabelText('Store Name'));
    await user.clear(screen.getByLabelText('Email Address'));
    await user.clear(screen.getByLabelText('Phone Number'));
    await user.clear(screen.getByLabelText('Password'));
    await user.clear(screen.getByLabelText('Confirm Password'));
    for (const label of ['First Name', 'Last Name', 'Username', 'Secure PIN']) await user.clear(screen.getByLabelText(label));
    await fill();
    await user.click(within(await screen.findByRole('alertdialog')).getByRole('button', { name: 'Wipe & Link New Account' }));
    expect(await screen.findByRole('heading', { level: 1, name: 'Dashboard' })).toBeTruthy();
    expect(notices().getByText('Mercy Pharmacy created and linked to your cloud account!')).toBeTruthy();
    expect(core.state.stores.map((s) => s.name)).toEqual(['Mercy Pharmacy']);
  });

  it('keeps Tab inside the wipe question, and Escape keeps the store and gives focus back', async () => {
    const core = installFakeCore({ users: [], stores: [defaultStore()], activeStoreId: 'store-a' });
    const user = userEvent.setup();
    renderRoute('/login?tab=setup&step=register');
    await fillNewBusiness(user);
    const opener = screen.getByRole('button', { name: 'Complete Setup' });
    await user.click(opener);
    const dialog = await screen.findByRole('alertdialog', { name: 'Confirm New Account Setup' });
    await user.tab({ shift: true });
    expect(document.activeElement).toBe(within(dialog).getByRole('button', { name: 'Wipe & Link New Account' }));
    await user.tab();
    expect(document.activeElement).toBe(within(dialog).getByRole('button', { name: 'Keep Current Store' }));
    await user.keyboard('{Escape}');
    await waitFor(() => expect(screen.queryByRole('alertdialog')).toBeNull());
    expect(core.state.pendingSetup).toBeNull();
    await waitFor(() => expect(document.activeElement).toBe(screen.getByRole('button', { name: 'Complete Setup' })));
  });
});

describe('restoring from the cloud', () => {
  it('lists several stores, and says plainly that the transfer is not available yet', async () => {
    const core = installFakeCore({
      users: [], stores: [], activeStoreId: null, cloudLinked: false,
      cloudStores: [{ id: 'cs-1', name: 'Main' }, { id: 'cs-2', name: 'Annex' }],
    });
    const user = userEvent.setup();
    renderRoute('/login?tab=setup&step=cloud');
    await user.type(await screen.findByLabelText('Email Address'), 'owner@mercy.ng');
    await user.type(screen.getByLabelText('Password'), 'pass{Enter}');
    expect(await screen.findByRole('heading', { level: 1, name: 'Select Store' })).toBeTruthy();
    expect(renderedPath()).toBe('/login?tab=setup&step=select-store');
    await user.selectOptions(screen.getByLabelText('Available Locations'), 'cs-2');
    await user.click(screen.getByRole('button', { name: 'Initialize Selected Store' }));
    expect(await screen.findByRole('heading', { level: 1, name: 'Synchronizing Data' })).toBeTruthy();
    expect(screen.getByRole('alert').textContent).toBe('The cloud data transfer is not available on this build yet.');
    expect(screen.queryByRole('button', { name: 'Back' })).toBeNull();
    expect(core.calls('identity.selectCloudStore')).toEqual([{ storeId: 'cs-2' }]);
    await user.click(screen.getByRole('button', { name: 'Back to Cloud Login' }));
    expect(await screen.findByRole('heading', { level: 1, name: 'Cloud Restore' })).toBeTruthy();
  });

  it('shows the core’s message when the account holds no store', async () => {
    installFakeCore({ users: [], stores: [], activeStoreId: null, cloudStores: [] });
    const user = userEvent.setup();
    renderRoute('/login?tab=setup&step=cloud');
    await user.type(await screen.findByLabelText('Email Address'), 'owner@mercy.ng');
    await user.type(screen.getByLabelText('Password'), 'pass');
    await user.click(screen.getByRole('button', { name: 'Start Cloud Sync' }));
    expect(await notices().findByText('No stores found on your cloud account. Please register a store first.')).toBeTruthy();
  });
});

describe('restoring a backup file', () => {
  it('refuses a file that is not a backup and restores one that is', async () => {
    const core = installFakeCore({ users: [], stores: [], activeStoreId: null });
    // The refused file is logged as the failure it is; that line is expected here.
    const logged = vi.spyOn(console, 'error').mockImplementation(() => {});
    const user = userEvent.setup({ applyAccept: false });
    renderRoute('/login?tab=setup&step=backup');
    const input = await screen.findByLabelText('Backup file');
    await user.upload(input, new File(['hello'], 'notes.klv'));
    expect(await notices().findByText('Failed to restore from backup file. Ensure it is a valid .klv file.')).toBeTruthy();
    expect(core.state.justRestored).toBe(false);
    expect(logged).toHaveBeenCalledWith('Local restore failed:', expect.anything());
    await user.upload(screen.getByLabelText('Backup file'), new File(['SQLite format 3\0rest'], 'saved.klv'));
    expect(await notices().findByText('Database restored successfully!')).toBeTruthy();
    expect(core.state.justRestored).toBe(true);
  });
});

describe('the post-restore notice', () => {
  it('warns once on a device without a cloud link, with the way to link it', async () => {
    installFakeCore({ justRestored: true, cloudLinked: false });
    renderRoute('/login');
    const alert = await screen.findByText("Your data is back, but this device isn't linked to cloud sync yet.");
    const notice = alert.closest('[role="alert"]') as HTMLElement;
    expect(within(notice).getByRole('link', { name: 'Link Kelvane Cloud' }).getAttribute('href')).toBe('/login?tab=setup&step=cloud');
  });
});

describe('the first-run store wizard', () => {
  it('opens for a fresh store’s administrator, checks the name and saves the profile', async () => {
    const owner = { ...ADA, role: 'admin' };
    const core = installFakeCore({
      users: [owner], signedIn: owner.id, cloudLinked: false, stores: [defaultStore({ is_initialized: 0, name: 'Ada Pharmacy' })],
    });
    const user = userEvent.setup();
    renderRoute('/dashboard');
    const dialog = await screen.findByRole('dialog', { name: 'Welcome to Kelvane' });
    expect(within(dialog).getByRole('button', { name: 'Pharmacy' }).getAttribute('aria-pressed')).toBe('true');
    await waitFor(() => expect(document.activeElement).toBe(within(dialog).getByRole('button', { name: 'Pharmacy' })));
    await user.click(within(dialog).getByRole('button', { name: 'Grocery / Retail' }));
    await user.click(within(dialog).getByRole('button', { name: 'Next' }));
    const name = within(dialog).getByLabelText('Store Name');
    expect((name as HTMLInputElement).value).toBe('Ada Pharmacy');
    expect(within(dialog).queryByRole('switch')).toBeNull(); // retail suggestions are for pharmacies
    await user.clear(name);
    await user.click(within(dialog).getByRole('button', { name: 'Finish Setup' }));
    await waitFor(() => expect(errorOf('Store Name')).toBe('Please enter a store name'));
    await user.type(name, 'Ada Mart');
    await user.type(within(dialog).getByLabelText('City / State'), 'Ibadan{Enter}');
    expect(await notices().findByText('Welcome to Kelvane! Setup complete.')).toBeTruthy();
    await waitFor(() => expect(screen.queryByRole('dialog')).toBeNull());
    expect(core.state.stores[0]).toMatchObject({ name: 'Ada Mart', store_type: 'grocery', location: 'Ibadan', is_initialized: 1, store_slug: 'ada-mart-ab12' });
  });

  it('stays closed on a linked device and for staff who are not administrators', async () => {
    for (const [role, cloudLinked] of [['admin', true], ['sales_staff', false]] as const) {
      const member = { ...ADA, role };
      const core = installFakeCore({ users: [member], signedIn: member.id, cloudLinked, stores: [defaultStore({ is_initialized: 0 })] });
      const view = renderRoute('/dashboard');
      expect(await screen.findByRole('heading', { level: 1, name: 'Dashboard' })).toBeTruthy();
      await waitFor(() => expect(core.calls('settings.storeWizardState').length).toBeGreaterThan(0));
      expect(screen.queryByRole('dialog')).toBeNull();
      view.unmount();
    }
  });
});
