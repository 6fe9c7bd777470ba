import { screen, waitFor, within } from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import { describe, expect, it } from 'vitest';
import { ADA, BOLA, installFakeCore } from '../../test/fakeCore';
import { installReports } from '../../test/fakeReports';
import { renderRoute } from '../../test/renderRoute';

function openClose(userId: string) {
  const core = installFakeCore({ signedIn: userId });
  const now = new Date().toISOString();
  installReports(core, {
    sales: [
      { id: 's-1', transaction_number: 'TXN-1', total_amount: 1500, payment_method: 'cash', transaction_date: now, item_names: ['zinc tablets'] },
      { id: 's-2', transaction_number: 'TXN-2', total_amount: 2500, payment_method: 'mobile', transaction_date: now, item_names: ['vitamin c'] },
      { id: 's-old', transaction_number: 'TXN-OLD', total_amount: 9000, payment_method: 'cash', transaction_date: '2020-01-01T10:00:00.000Z' },
    ],
  });
  renderRoute('/reports');
  return core;
}

describe('the Daily Close screen', () => {
  it('shows the day as the core added it up, with the profit cards for a manager', async () => {
    openClose(ADA.id);
    const total = await screen.findByRole('button', { name: /Total Sales/ });
    expect(total.textContent).toMatch(/4,000\.00/);
    expect(screen.getByRole('button', { name: /Transfer \/ Mobile/ }).textContent).toMatch(/2,500\.00/);
    expect(screen.getByRole('button', { name: /Profit before expenses \(Est\.\)/ })).toBeTruthy();
    expect(screen.getByText('No items sold today')).toBeTruthy();
  });

  it('shows no profit to sales staff, because the core sent none', async () => {
    openClose(BOLA.id);
    await screen.findByRole('button', { name: /Total Sales/ });
    expect(screen.queryByText(/Profit/)).toBeNull();
    const table = screen.getAllByRole('table')[0]!;
    expect(within(table).getByText('Credit Sales')).toBeTruthy();
  });

  it('lists the day\'s sales behind a card, narrowed by the core, and a row opens the sale\'s details', async () => {
    const core = openClose(ADA.id);
    core.override('pos.getSaleById', (args) => ({
      sale: { id: args.saleId, transaction_number: 'TXN-1', customer_name: null, payment_method: 'cash', payment_status: 'completed' },
    }));
    core.override('pos.getTransactionDetails', () => ({ items: [], returnsData: { totalRefunded: 0 }, stockReconciliation: [], services: [] }));
    const user = userEvent.setup();
    await user.click(await screen.findByRole('button', { name: /^Cash Expected/ }));
    const dialog = await screen.findByRole('dialog', { name: /^Sales on / });
    const method = within(dialog).getByLabelText('Payment Method') as HTMLSelectElement;
    expect(method.value).toBe('cash');
    const receipts = () => within(dialog).queryAllByRole('row').slice(1).map((r) => within(r).getAllByRole('cell')[1]!.textContent);
    await waitFor(() => expect(receipts()).toEqual(['TXN-1']));
    expect(core.calls('reports.getDailyCloseData').at(-1)).toMatchObject({ method: 'cash', term: '' });

    await user.selectOptions(method, 'all');
    await waitFor(() => expect(receipts()).toEqual(['TXN-1', 'TXN-2']));
    await user.type(within(dialog).getByLabelText('Search receipt or item...'), 'VITAMIN');
    await waitFor(() => expect(receipts()).toEqual(['TXN-2']));
    await user.clear(within(dialog).getByLabelText('Search receipt or item...'));
    await user.type(within(dialog).getByLabelText('Search receipt or item...'), 'nothing like it');
    expect(await within(dialog).findByText('No sales found')).toBeTruthy();

    await user.clear(within(dialog).getByLabelText('Search receipt or item...'));
    await user.click(await within(dialog).findByRole('button', { name: 'TXN-1' }));
    expect(await screen.findByRole('dialog', { name: 'Transaction Details' })).toBeTruthy();
    expect(await screen.findByText(/Reference: TXN-1/)).toBeTruthy();
    expect(core.calls('pos.getSaleById').at(-1)).toEqual({ saleId: 's-1' });
  });

  it('lists the day\'s refunds behind Total Refunds', async () => {
    openClose(ADA.id);
    await userEvent.setup().click(await screen.findByRole('button', { name: /Total Refunds/ }));
    const dialog = await screen.findByRole('dialog', { name: /^Refunds on / });
    expect(within(dialog).getByLabelText('Search receipt or reason...')).toBeTruthy();
    expect(await within(dialog).findByText('No refunds found')).toBeTruthy();
  });
});
