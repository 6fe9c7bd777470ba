import { cleanup, screen, waitFor, within } from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import { afterEach, describe, expect, it, vi } from 'vitest';
import { installCheckout, type FakeCheckout } from '../../../test/fakeCheckout';
import { ADA, BOLA, installFakeCore } from '../../../test/fakeCore';
import { renderInRoot } from '../../../test/renderRoute';
import { installReceipts, type ReceiptTransaction } from '../../../test/fakeReceipts';
import { clockTime, dayMonthYear } from '../../../shared/format';
import { localDay } from '../../../shared/format';
import { RecentSales } from '../RecentSales';

const HOUR = 60 * 60 * 1000;
const at = (msAgo: number) => new Date(Date.now() - msAgo).toISOString();

function sale(id: string, extra: Record<string, unknown>): Record<string, unknown> {
  return {
    id, transaction_number: `TXN-${id}`, customer_name: null, cashier_name: 'Ada Obi', total_amount: 1000, payment_method: 'cash',
    payment_status: 'completed', created_at: at(60_000), item_count: 1, total_refunded: 0, item_names: 'Paracetamol',
    stock_owed_status: 'none', price_markup_total: 0, price_cut_total: 0, prescription_id: null, is_reseller_sale: 0, markup_type: null,
    ...extra,
  };
}

const TODAY = sale('AAA111', { customer_name: 'Chidi Okeke', total_amount: 4250, item_count: 3, item_names: 'Amoxil 500mg||Paracetamol', payment_status: 'partial', payment_method: 'mixed' });
const CARD = sale('BBB222', { payment_method: 'CARD', stock_owed_status: 'open', created_at: at(0) });
const OLD = sale('CCC333', { created_at: at(30 * 24 * HOUR), payment_status: 'refunded', item_names: 'Vitamin C' });
const YESTERDAY_NOON = (() => {
  const d = new Date();
  d.setDate(d.getDate() - 1);
  d.setHours(12, 0, 0, 0);
  return d.toISOString();
})();
const YESTERDAY = sale('DDD444', { created_at: YESTERDAY_NOON, is_reseller_sale: 1, markup_type: 'store', payment_status: null });

const AAA111_DETAILS = {
  items: [{ id: 'i1', product_name: 'Amoxil 500mg', quantity: 2, unit_price: 1500, total_price: 3000, cost_price: 900, returned_quantity: 1, outstanding_units: 0 }],
  returnsData: { totalRefunded: 1500 },
  stockReconciliation: [],
  services: [{ id: 's1', name: 'Blood pressure check', quantity: 1, unit_price: 1250, subtotal: 1250, returned_quantity: 0 }],
};
const RECEIPT_TX: ReceiptTransaction = {
  id: 'AAA111', date: '2026-12-21T09:00:00.000Z', cashier: 'Ada Obi',
  items: [{ id: 'i1', name: 'Amoxil 500mg', quantity: 2, unit_price: 1500, subtotal: 3000 }],
  customer: { name: 'Chidi Okeke', phone: null }, subtotal: 4250, tax: 0, discount: 0, total: 4250,
  paymentMethod: 'mixed', paymentSplits: [{ method: 'cash', amount: 3000 }, { method: 'card', amount: 1250 }], amountPaid: 4250, change: 0,
};

async function openList(checkout: Partial<FakeCheckout>, signedIn = ADA.id) {
  const core = installFakeCore({ signedIn });
  const co = installCheckout(core, checkout);
  // The list matcher's ranking is the core's; here a plain substring match stands in for it.
  core.override('pos.genericFuzzySearch', (args) => ({
    results: (args.items as Array<Record<string, string>>).filter((i) =>
      (args.fields as string[]).some((f) => i[f]!.toLowerCase().includes(String(args.term).toLowerCase())),
    ),
    isFuzzyFallback: false,
  }));
  renderInRoot(<RecentSales onGoToPos={() => undefined} />);
  await screen.findByRole('heading', { name: 'Recent Sales' }, { timeout: 5000 });
  return { core, co, user: userEvent.setup() };
}

const rowTitles = () => screen.queryAllByRole('button', { name: /^Sale #/ }).map((b) => b.querySelector('.recent-sale-title')!.textContent);

describe('Recent Sales', () => {
  it('groups the sales by day and draws each row from the core\'s fields', async () => {
    await openList({ sales: [CARD, TODAY, YESTERDAY, OLD] });
    const today = await screen.findByRole('region', { name: 'TODAY' });
    expect(within(today).getAllByRole('button').map((b) => b.querySelector('.recent-sale-title')!.textContent)).toEqual([
      'Sale #TXN-BBB222 · Walk-in',
      'Sale #TXN-AAA111 · Chidi Okeke',
    ]);
    const row = within(today).getByRole('button', { name: /TXN-AAA111/ });
    expect(row.querySelector('.recent-sale-meta')!.textContent).toBe(`${clockTime(new Date(String(TODAY.created_at)))} · 3 items · Mixed`);
    expect(within(row).getByText('Partially paid')).toBeTruthy();
    expect(within(row).getByText('₦4,250.00')).toBeTruthy();
    expect(within(within(today).getByRole('button', { name: /TXN-BBB222/ })).getByText('Stock owed · Open')).toBeTruthy();

    const yesterday = screen.getByRole('region', { name: 'YESTERDAY' });
    // A sale without a status counts as completed.
    expect(within(yesterday).getByText('Completed')).toBeTruthy();
    expect(within(yesterday).getByText('Store Markup')).toBeTruthy();
    expect(within(screen.getByRole('region', { name: 'OLDER' })).getByText('Refunded')).toBeTruthy();
  });

  it('shows the core\'s figures for today\'s sales', async () => {
    const REFUNDED = sale('EEE555', { total_amount: 2000, total_refunded: 500 });
    const { core } = await openList({ sales: [CARD, TODAY, REFUNDED, OLD] });
    const cards = await screen.findByRole('list', { name: 'Today' });
    expect(within(cards).getAllByRole('listitem').map((c) => c.textContent)).toEqual([
      "Today's sales₦6,750.00",
      "Today's transactions3",
      "Today's refunds1",
      "Today's avg. basket₦2,250.00",
    ]);
    expect(core.calls('pos.getDaySalesMetrics')[0]).toEqual({ date: localDay(new Date()) });
  });

  it('leaves the average basket out for sales staff, as the core answers it', async () => {
    await openList({ sales: [TODAY] }, BOLA.id);
    const cards = await screen.findByRole('list', { name: 'Today' });
    expect(within(cards).getAllByRole('listitem').map((c) => c.textContent?.replace(/₦.*|\d+$/, ''))).toEqual([
      "Today's sales",
      "Today's transactions",
      "Today's refunds",
    ]);
  });

  it('narrows the list by payment, sale type, owed stock and the search', async () => {
    const { core, user } = await openList({ sales: [CARD, TODAY, YESTERDAY, OLD] });
    await screen.findByRole('region', { name: 'TODAY' });
    const cases: Array<[string, string, string[]]> = [
      ['Payment', 'card', ['Sale #TXN-BBB222 · Walk-in']],
      ['Sale Type', 'store_markup', ['Sale #TXN-DDD444 · Walk-in']],
      ['Stock', 'open', ['Sale #TXN-BBB222 · Walk-in']],
    ];
    for (const [label, value, expected] of cases) {
      const select = screen.getByLabelText(label);
      await user.selectOptions(select, value);
      expect(rowTitles()).toEqual(expected);
      await user.selectOptions(select, 'all');
    }
    await user.type(screen.getByPlaceholderText('Search receipt, customer, or item'), 'amoxil');
    await waitFor(() => expect(rowTitles()).toEqual(['Sale #TXN-AAA111 · Chidi Okeke']));
    // The item names are searched with "||" read as a space.
    expect(core.calls('pos.genericFuzzySearch').at(-1)).toMatchObject({
      term: 'amoxil',
      items: expect.arrayContaining([expect.objectContaining({ id: 'AAA111', item_names: 'Amoxil 500mg Paracetamol' })]),
    });
  });

  it('shows what reseller agents are owed under the reseller filter, to those who may redeem it', async () => {
    const AGENT = sale('FFF666', { is_reseller_sale: 1, markup_type: 'reseller', reseller_commission_amount: 120 });
    for (const [who, shown] of [[ADA.id, true], [BOLA.id, false]] as const) {
      const { user } = await openList({ sales: [AGENT] }, who);
      await screen.findByRole('region', { name: 'TODAY' });
      await user.selectOptions(screen.getByLabelText('Sale Type'), 'reseller');
      if (shown) expect((await screen.findByText('Pending reseller commissions')).nextElementSibling?.textContent).toBe('₦120.00');
      else expect(screen.queryByText('Pending reseller commissions')).toBeNull();
      cleanup();
    }
  });

  it('re-reads the sales of a date range, and the last sales again when it is cleared', async () => {
    const { core, user } = await openList({ sales: [TODAY] });
    await screen.findByRole('region', { name: 'TODAY' });
    await user.type(screen.getByLabelText('From'), '2026-12-01');
    await waitFor(() => expect(core.calls('pos.getRecentSales').at(-1)).toEqual({ from: '2026-12-01', to: '2026-12-01' }));
    await user.type(screen.getByLabelText('To'), '2026-12-20');
    await waitFor(() => expect(core.calls('pos.getRecentSales').at(-1)).toEqual({ from: '2026-12-01', to: '2026-12-20' }));
    await user.click(screen.getByRole('button', { name: 'Clear date range' }));
    await waitFor(() => expect(core.calls('pos.getRecentSales').at(-1)).toEqual({}));
  });

  it('opens a sale with its reference, summary and lines, as the core answers them', async () => {
    const { user } = await openList({ sales: [TODAY], details: { AAA111: AAA111_DETAILS } });
    await user.click(await screen.findByRole('button', { name: /TXN-AAA111/ }));
    const dialog = await screen.findByRole('dialog', { name: 'Transaction Details' });
    const created = new Date(String(TODAY.created_at));
    expect(within(dialog).getByText(/^Reference:/).textContent).toBe(
      `Reference: TXN-AAA111 • ${dayMonthYear(String(TODAY.created_at))} ${clockTime(created)} • Sold by Ada Obi`,
    );
    const summary = Array.from(dialog.querySelectorAll('.sale-details-summary > div')).map((d) => d.textContent);
    // 4,250 − 1,500 refunded − (2 − 1) × 900 cost of the product line.
    expect(summary).toEqual(['CustomerChidi Okeke', 'Payment MethodMixed', 'Total Sale₦4,250.00 -₦1,500.00 refunded', 'Total Profit₦1,850.00']);
    const rows = await within(dialog).findAllByRole('row');
    expect(rows.slice(1).map((r) => r.textContent)).toEqual([
      'Amoxil 500mg2 (-1 returned)₦1,500.00₦3,000.00',
      'Blood pressure check Service1₦1,250.00₦1,250.00',
    ]);
    await user.click(within(dialog).getByRole('button', { name: 'Close' }));
    expect(screen.queryByRole('dialog')).toBeNull();
  });

  it('leaves the profit out for sales staff, who may still reprint, as the core answers it', async () => {
    const { user } = await openList({ sales: [TODAY], details: { AAA111: AAA111_DETAILS } }, BOLA.id);
    await user.click(await screen.findByRole('button', { name: /TXN-AAA111/ }));
    const dialog = await screen.findByRole('dialog', { name: 'Transaction Details' });
    await within(dialog).findAllByRole('row');
    expect(within(dialog).queryByText('Total Profit')).toBeNull();
    expect(within(dialog).getByRole('button', { name: 'Print Receipt' })).toBeTruthy();
  });

  describe('reprinting', () => {
    afterEach(() => vi.restoreAllMocks());

    async function openDetails() {
      const opened = await openList({ sales: [TODAY], details: { AAA111: AAA111_DETAILS } });
      const receipts = installReceipts(opened.core, { AAA111: RECEIPT_TX });
      receipts.paperSize = 'a4';
      await opened.user.click(await screen.findByRole('button', { name: /TXN-AAA111/ }));
      const dialog = await screen.findByRole('dialog', { name: 'Transaction Details' });
      return { ...opened, dialog };
    }

    it('prints the tax invoice from the menu at the device\'s paper size', async () => {
      const printed: string[] = [];
      vi.spyOn(window, 'requestAnimationFrame').mockImplementation((cb) => {
        cb(0);
        return 0;
      });
      const { core, user, dialog } = await openDetails();
      const frameWindow = () => document.querySelector<HTMLIFrameElement>('iframe')!.contentWindow!;
      const observer = new MutationObserver(() => {
        const frame = document.querySelector<HTMLIFrameElement>('iframe');
        if (frame?.contentWindow && !vi.isMockFunction(frame.contentWindow.print)) {
          vi.spyOn(frame.contentWindow, 'focus').mockImplementation(() => {});
          vi.spyOn(frame.contentWindow, 'print').mockImplementation(() => printed.push(frameWindow().document.body.textContent ?? ''));
        }
      });
      observer.observe(document.body, { childList: true });
      await user.click(await within(dialog).findByRole('button', { name: 'More print options' }));
      await user.click(screen.getByRole('menuitem', { name: 'Print Tax Invoice' }));
      await waitFor(() => expect(printed).toHaveLength(1));
      observer.disconnect();
      expect(core.calls('receipts.getReceiptDocument')).toEqual([{ source: { saleId: 'AAA111' }, documentType: 'tax', paperSize: 'a4' }]);
      expect(printed[0]).toContain('INV-AAA111');
    });

    it('says the print dialog could not open, and logs why, when printing fails', async () => {
      vi.spyOn(window, 'requestAnimationFrame').mockImplementation((cb) => {
        cb(0);
        return 0;
      });
      const logged = vi.spyOn(console, 'error').mockImplementation(() => {});
      vi.spyOn(HTMLIFrameElement.prototype, 'contentDocument', 'get').mockReturnValue(null);
      const { user, dialog } = await openDetails();
      await user.click(await within(dialog).findByRole('button', { name: 'Print Receipt' }));
      expect(await screen.findByText("Couldn't open the print dialog. Please try again.")).toBeTruthy();
      expect(logged).toHaveBeenCalledWith('[print] Failed to print receipt:', new Error('Could not access print iframe document.'));
    });
  });

  it('shows the empty state with the way back to the till', async () => {
    await openList({ sales: [] });
    expect(await screen.findByText('No recent sales found')).toBeTruthy();
    expect(screen.getByRole('button', { name: 'Go to POS' })).toBeTruthy();
  });
});
