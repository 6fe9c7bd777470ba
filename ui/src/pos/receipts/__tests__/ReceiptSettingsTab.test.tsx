import { screen, waitFor, within } from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import { describe, expect, it } from 'vitest';
import { ADA, defaultStore, installFakeCore } from '../../../test/fakeCore';
import { installReceipts } from '../../../test/fakeReceipts';
import { renderRoute } from '../../../test/renderRoute';

const LOGO = 'data:image/png;base64,iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mNk+M9QDwADhgGAWjR9awAAAABJRU5ErkJggg==';

function setUp(store: Record<string, unknown> = {}) {
  const core = installFakeCore({ signedIn: ADA.id, stores: [defaultStore({ name: 'Ada Pharmacy', phone: '0803 000 0000', show_logo_on_receipt: 0, show_address_on_receipt: 0, ...store })] });
  const receipts = installReceipts(core);
  renderRoute('/settings/receipt-settings');
  return { core, receipts };
}

const card = () => within(screen.getByRole('region', { name: 'Receipt Customization' }));
const preview = async (label = 'Live Preview — 80mm roll') => within(await screen.findByRole('region', { name: label }));
const notices = () => within(screen.getByRole('region', { name: 'Notifications' }));
const valueOf = (label: string) => card().getByText(label, { selector: 'dt' }).closest('.value-row')!.querySelector('dd')!.textContent;
const stateOf = (label: string) => card().getByText(label).closest('.switch-row')!.querySelector('.switch-row-state')!.textContent;

describe('the receipt settings tab', () => {
  it('reads as text until the pencil is pressed: empty texts, the default footer and each switch’s state', async () => {
    setUp({ receipt_tagline: '', show_phone_on_receipt: 1, hide_powered_by: 0 });
    await screen.findByRole('heading', { name: 'Receipt Customization' });
    expect(card().getByText('Configure how your printed receipts look.')).toBeTruthy();
    expect(card().queryByRole('textbox')).toBeNull();
    expect(card().queryByRole('switch')).toBeNull();
    expect([valueOf('Tagline (Optional)'), valueOf('Footer Message 1 (Optional)'), valueOf('Footer Message 2')]).toEqual([
      'Not set', 'Not set', 'Thank you for your patronage!',
    ]);
    expect(['Show Logo on Receipt', 'Show Phone', 'Show Address', 'Show Barcode', 'Hide Powered By'].map(stateOf)).toEqual([
      'Disabled', 'Enabled', 'Disabled', 'Enabled', 'Shown',
    ]);
    expect(valueOf('Printer Paper Size')).toBe('Thermal (80mm)');
    // The preview is the core's sample document over the saved settings.
    const shown = await preview();
    expect(await shown.findByText('RCT-5A3F1C20')).toBeTruthy();
    expect(shown.getByText('0803 000 0000')).toBeTruthy();
    expect(shown.getByText('Thank you for your patronage!')).toBeTruthy();
  });

  it('previews unsaved values at once, and saves them all in one update', async () => {
    const { core } = setUp();
    const user = userEvent.setup();
    await user.click(await screen.findByRole('button', { name: 'Edit receipt settings' }));
    await user.type(card().getByLabelText('Tagline (Optional)'), 'Care first');
    await user.clear(card().getByLabelText('Footer Message 2'));
    await user.click(card().getByRole('switch', { name: 'Show Barcode' }));
    await user.click(card().getByRole('switch', { name: 'Hide Powered By' }));
    const shown = await preview();
    await waitFor(() => expect(shown.getByText('Care first')).toBeTruthy());
    expect(shown.queryByText('Thank you for your patronage!')).toBeNull();
    expect(shown.queryByText('Powered by kelvane.app')).toBeNull();
    expect(screen.getByRole('region', { name: 'Live Preview — 80mm roll' }).querySelector('svg')).toBeNull();
    // Nothing is stored before the save.
    expect(core.calls('receipts.saveReceiptSettings')).toEqual([]);

    await user.click(card().getByRole('button', { name: 'Save Receipt Settings' }));
    expect(await notices().findByText('Receipt settings updated')).toBeTruthy();
    expect(core.calls('receipts.saveReceiptSettings')).toHaveLength(1);
    expect(core.state.stores[0]).toMatchObject({ receipt_tagline: 'Care first', receipt_footer: '', show_barcode_on_receipt: 0, hide_powered_by: 1 });
    expect(valueOf('Footer Message 2')).toBe('Not printed');
    expect(stateOf('Hide Powered By')).toBe('Hidden');
  });

  it('warns that a logo is missing when the logo switch is turned on without one, and still turns it on', async () => {
    setUp();
    const user = userEvent.setup();
    await user.click(await screen.findByRole('button', { name: 'Edit receipt settings' }));
    expect(card().queryByLabelText('Logo Position')).toBeNull();
    await user.click(card().getByRole('switch', { name: 'Show Logo on Receipt' }));
    expect(await notices().findByText('Please upload a store logo first.')).toBeTruthy();
    expect(card().getByRole('switch', { name: 'Show Logo on Receipt' }).getAttribute('aria-checked')).toBe('true');
    expect(card().getByLabelText('Logo Position')).toBeTruthy();
  });

  it('draws the logo beside the name when chosen, without a warning when a logo is set', async () => {
    setUp({ logo_url: LOGO });
    const user = userEvent.setup();
    await user.click(await screen.findByRole('button', { name: 'Edit receipt settings' }));
    await user.click(card().getByRole('switch', { name: 'Show Logo on Receipt' }));
    await user.selectOptions(card().getByLabelText('Logo Position'), 'beside');
    await waitFor(() => expect(document.querySelector('.receipt-preview .receipt-header-beside img')?.getAttribute('src')).toBe(LOGO));
    expect(notices().queryByText('Please upload a store logo first.')).toBeNull();
  });

  it('applies the paper size to this device at once, without the save', async () => {
    const { core, receipts } = setUp();
    const user = userEvent.setup();
    await user.click(await screen.findByRole('button', { name: 'Edit receipt settings' }));
    await user.selectOptions(card().getByLabelText('Printer Paper Size'), 'a4');
    expect(await screen.findByRole('region', { name: 'Live Preview — A4' })).toBeTruthy();
    expect(receipts.paperSize).toBe('a4');
    expect(core.calls('receipts.saveReceiptSettings')).toEqual([]);
  });
});

describe('the direct receipt printer section', () => {
  it('shows the core’s refusal of a device path beside the field and keeps the stored setup', async () => {
    const { receipts } = setUp();
    const user = userEvent.setup();
    const section = within(await screen.findByRole('region', { name: 'Direct receipt printer' }));
    await user.selectOptions(section.getByLabelText('Printer connection'), 'device');
    const path = section.getByLabelText('Device path');
    await user.clear(path);
    await user.type(path, '/etc/passwd');
    await user.click(section.getByRole('button', { name: 'Save printer' }));
    expect(await section.findByText('The printer device must be a USB printer device such as /dev/usb/lp0')).toBeTruthy();
    expect(path.getAttribute('aria-invalid')).toBe('true');
    expect(receipts.printer.mode).toBe('off');
  });

  it('saves a network printer with the drawer kick, then prints a test page or says why it could not', async () => {
    const { receipts } = setUp();
    const user = userEvent.setup();
    const section = within(await screen.findByRole('region', { name: 'Direct receipt printer' }));
    await user.selectOptions(section.getByLabelText('Printer connection'), 'network');
    await user.type(section.getByLabelText('Printer address'), '192.168.1.50');
    await user.click(section.getByLabelText('Open cash drawer after cash sales'));
    await user.click(section.getByRole('button', { name: 'Save printer' }));
    expect(await notices().findByText('Receipt printer saved')).toBeTruthy();
    expect(receipts.printer).toMatchObject({ mode: 'network', host: '192.168.1.50', port: 9100, drawerKick: true });

    receipts.printerFault = 'connection refused';
    await user.click(section.getByRole('button', { name: 'Print test page' }));
    expect(await notices().findByText('The receipt printer did not answer: connection refused')).toBeTruthy();
    receipts.printerFault = null;
    await user.click(section.getByRole('button', { name: 'Print test page' }));
    expect(await notices().findByText('Test page sent to the receipt printer')).toBeTruthy();
    expect(receipts.printed).toEqual([{ test: true }]);
  });
});
