import { screen, waitFor, within } from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import { afterEach, describe, expect, it, vi } from 'vitest';
import { ADA, installFakeCore } from '../../../test/fakeCore';
import { installReceipts, type ReceiptTransaction } from '../../../test/fakeReceipts';
import { renderInRoot } from '../../../test/renderRoute';
import type { CompletedSale } from '../api/checkout';
import { SaleCompletedDialog } from '../SaleCompletedDialog';

const SALE_ID = '7c1d2e3f-1111-4000-8000-000000000001';
const TX: ReceiptTransaction = {
  id: SALE_ID, date: '2026-12-21T10:15:00.000Z', cashier: 'Ada Obi',
  items: [{ id: 'l1', name: 'Paracetamol 500mg', quantity: 2, unit_price: 2500, subtotal: 5000 }],
  customer: null, subtotal: 5000, tax: 0, discount: 0, total: 5000, paymentMethod: 'cash', amountPaid: 6000, change: 1000,
};
const COMPLETED = {
  saleId: SALE_ID, transactionNumber: 'TXN-0001', replayed: false, total: 5000, amountPaid: 6000, changeGiven: 1000, paymentStatus: 'completed',
  pointsEarned: 0, pointsRedeemed: 0, receipt: { ...TX, cashier: 'Ada Obi' }, cart: {}, notices: [],
} as unknown as CompletedSale;

function open(mode: 'off' | 'network') {
  const core = installFakeCore({ signedIn: ADA.id });
  const receipts = installReceipts(core, { [SALE_ID]: TX });
  receipts.printer = { ...receipts.printer, mode, host: '192.168.1.50', drawerKick: true };
  renderInRoot(<SaleCompletedDialog sale={COMPLETED} onClose={() => undefined} />);
  return { core, receipts, user: userEvent.setup() };
}

const notices = () => within(screen.getByRole('region', { name: 'Notifications' }));

afterEach(() => vi.restoreAllMocks());

describe('printing from the completed sale', () => {
  it('sends the receipt of this checkout to the direct printer when one is set up', async () => {
    const { core, receipts, user } = open('network');
    const dialog = await screen.findByRole('dialog', { name: 'Sale Completed' });
    await waitFor(() => expect(core.calls('receipts.getDirectPrinter')).toHaveLength(1));
    await user.click(within(dialog).getByRole('button', { name: 'Print Receipt' }));
    await waitFor(() => expect(receipts.printed).toHaveLength(1));
    expect(core.calls('receipts.printDirect')).toEqual([{ source: { checkout: { saleId: SALE_ID, tendered: 6000 } }, documentType: 'receipt' }]);
    expect(core.calls('receipts.getReceiptDocument')).toEqual([]);
  });

  it('shows the core’s notice when the printer does not answer, and the sale stays on screen', async () => {
    const { core, receipts, user } = open('network');
    receipts.printerFault = 'connection refused';
    const dialog = await screen.findByRole('dialog', { name: 'Sale Completed' });
    await waitFor(() => expect(core.calls('receipts.getDirectPrinter')).toHaveLength(1));
    await user.click(within(dialog).getByRole('button', { name: 'Print Tax Invoice' }));
    expect(await notices().findByText('The receipt printer did not answer: connection refused')).toBeTruthy();
    expect(screen.getByRole('dialog', { name: 'Sale Completed' })).toBe(dialog);
  });

  it('prints through the print dialog without a direct printer', async () => {
    vi.spyOn(window, 'requestAnimationFrame').mockImplementation((cb) => {
      cb(0);
      return 0;
    });
    const print = vi.fn();
    vi.spyOn(HTMLIFrameElement.prototype, 'contentWindow', 'get').mockReturnValue({ focus: () => {}, print } as unknown as Window);
    const { core, user } = open('off');
    const dialog = await screen.findByRole('dialog', { name: 'Sale Completed' });
    await waitFor(() => expect(core.calls('receipts.getDirectPrinter')).toHaveLength(1));
    await user.click(within(dialog).getByRole('button', { name: 'Print Receipt' }));
    await waitFor(() => expect(print).toHaveBeenCalledTimes(1));
    expect(core.calls('receipts.getReceiptDocument')).toEqual([
      { source: { checkout: { saleId: SALE_ID, tendered: 6000 } }, documentType: 'receipt', paperSize: 'thermal' },
    ]);
    expect(core.calls('receipts.printDirect')).toEqual([]);
  });
});
