import { screen, waitFor, within } from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import { describe, expect, it } from 'vitest';
import { installFakeCore, OWNER } from '../../test/fakeCore';
import { fakeProduct, installInventory, type FakeInventory } from '../../test/fakeInventory';
import { renderRoute } from '../../test/renderRoute';
import { blockerText } from '../product-detail/DeleteProductDialog';

const notices = () => within(screen.getByRole('region', { name: 'Notifications' }));

async function openProduct(initial: Partial<FakeInventory>) {
  const core = installFakeCore({ signedIn: OWNER.id });
  const inv = installInventory(core, initial);
  renderRoute('/inventory/catalog?productId=p1');
  const panel = await screen.findByRole('dialog', { name: 'Amoxil' });
  return { core, inv, panel, user: userEvent.setup() };
}

describe('product detail', () => {
  it('shows the details with the figures the core derived, and leaves out costs it withheld', async () => {
    const { panel } = await openProduct({
      products: [fakeProduct('p1', 'amoxil', { stock_quantity: 3, status: 'low_stock', cost_price: null, last_bought_price: null, bulk_unit: 'Carton', units_per_bulk: 20 })],
    });
    expect(within(panel).getByText('Low Stock', { selector: '.inv-badge' })).toBeTruthy();
    expect(within(panel).getByText('Stock level is below reorder threshold')).toBeTruthy();
    expect(within(panel).getByText('3 Tablets')).toBeTruthy();
    expect(within(panel).getByText('1 Carton = 20 Tablets')).toBeTruthy();
    expect(within(panel).getByText('Never audited')).toBeTruthy();
    expect(await within(panel).findByText('Ngozi Eze · 05/01/2026 ' + new Date('2026-01-05T09:30:00Z').toTimeString().slice(0, 5))).toBeTruthy();
    expect(within(panel).queryByText('Avg. Cost Price')).toBeNull();
  });

  it('lists the batches with their badges and corrects a cost after the review', async () => {
    const batch = {
      id: 'b1', batch_number: 'LOT7', expiry_date: '2027-03-01', manufacture_date: null, location: null, created_at: '2026-01-02T00:00:00Z',
      quantity: 12, cost_price: 50, supplier_name: null, batchLabel: 'Batch #LOT7', expiryBadge: { label: 'Expires in 70 days', tone: 'orange' },
      sellFirst: true, totalValue: 600,
    };
    const { core, panel, user } = await openProduct({ products: [fakeProduct('p1', 'amoxil')], batches: { p1: { rows: [batch] } } });
    core.override('inventory.reviewBatchCostChange', () => ({
      canReview: true, previousCostPrice: 50, costPrice: 55, units: 12, stockValueChange: 60, note: 'Past sales keep the cost they were sold at.',
    }));
    core.override('inventory.correctBatchCostPrice', () => ({ changed: true, costPrice: 55, previousCostPrice: 50 }));
    await user.click(within(panel).getByRole('tab', { name: 'Batches' }));
    // A single batch opens expanded.
    expect(await within(panel).findByText('Sell first (FEFO)')).toBeTruthy();
    expect(within(panel).getByText('01/03/2027')).toBeTruthy();
    expect(within(panel).getByText('Default Shelf')).toBeTruthy();
    await user.click(within(panel).getByRole('button', { name: 'Edit cost price' }));
    const dialog = await screen.findByRole('dialog', { name: 'Edit cost price · Batch #LOT7' });
    const input = within(dialog).getByLabelText('New cost price (₦ per unit)');
    await user.clear(input);
    await user.type(input, '55');
    await user.click(within(dialog).getByRole('button', { name: 'Review change' }));
    expect(await within(dialog).findByText('Cost price changes from ₦50.00 to ₦55.00 per unit.')).toBeTruthy();
    expect(within(dialog).getByText('Stock value of the 12 units left changes by +₦60.00.')).toBeTruthy();
    await user.click(within(dialog).getByRole('button', { name: 'Confirm change' }));
    expect(await notices().findByText('Cost price updated for batch LOT7')).toBeTruthy();
    expect(core.calls('inventory.correctBatchCostPrice')).toEqual([{ batchId: 'b1', costPrice: 55 }]);
  });

  it('shows a refused cost beside its input', async () => {
    const batch = { id: 'b1', batch_number: '', batchLabel: 'Batch #Default', expiryBadge: { label: 'No expiry', tone: 'none' }, sellFirst: false, totalValue: null, cost_price: 5, quantity: 1 };
    const { core, panel, user } = await openProduct({ products: [fakeProduct('p1', 'amoxil')], batches: { p1: { rows: [batch] } } });
    core.override('inventory.reviewBatchCostChange', () => {
      throw Object.assign(new Error('Enter a cost price of 0 or more.'), { code: 'invalid_argument', field: 'costPrice' });
    });
    await user.click(within(panel).getByRole('tab', { name: 'Batches' }));
    await user.click(await within(panel).findByRole('button', { name: 'Edit cost price' }));
    const dialog = await screen.findByRole('dialog', { name: 'Edit cost price · Batch #Default' });
    const input = within(dialog).getByLabelText(/New cost price/);
    await user.clear(input);
    await user.type(input, '-1{Enter}');
    expect(await within(dialog).findByText('Enter a cost price of 0 or more.')).toBeTruthy();
    expect(input.getAttribute('aria-invalid')).toBe('true');
  });

  it('lists the movements in the History tab', async () => {
    const { panel, user } = await openProduct({
      products: [fakeProduct('p1', 'amoxil')],
      movements: [
        { id: 'm1', product_id: 'p1', quantity: -3, type_label: 'sale', display_type: 'sale', reason: 'Customer sale', performer_name: null, created_at: '2026-01-10T10:00:00Z' },
        { id: 'm2', product_id: 'p2', quantity: 5, type_label: 'purchase', display_type: 'purchase', reason: null, performer_name: 'Ada Obi', created_at: '2026-01-09T10:00:00Z' },
      ],
    });
    await user.click(within(panel).getByRole('tab', { name: 'History' }));
    expect(await within(panel).findByText('-3 units. Reason: Customer sale')).toBeTruthy();
    expect(within(panel).getByText(/By System/)).toBeTruthy();
    expect(within(panel).queryByText(/\+5 units/)).toBeNull();
  });
});

describe('deleting a product', () => {
  it.each([
    [3, 0, 'Amoxil still has 3 in stock. Clear the shelf or write the stock off with a stock audit first'],
    [0, 1, 'Amoxil is on 1 open purchase order. Receive or cancel it before deleting the product'],
    [0, 2, 'Amoxil is on 2 open purchase orders. Receive or cancel them before deleting the product'],
  ])('with %d in stock and %d open orders is refused', (stock, orders, text) => {
    expect(blockerText('Amoxil', stock, orders)?.startsWith(text)).toBe(true);
  });

  it('asks once nothing depends on the product, then deletes it', async () => {
    const { core, panel, user } = await openProduct({ products: [fakeProduct('p1', 'amoxil')] });
    await user.click(within(panel).getByRole('button', { name: 'Delete' }));
    const dialog = await screen.findByRole('alertdialog', { name: 'Delete Product' });
    await within(dialog).findByText(/Are you sure you want to delete Amoxil\?/);
    await user.click(within(dialog).getByRole('button', { name: 'Delete' }));
    expect(await notices().findByText('Product deleted')).toBeTruthy();
    expect(core.calls('inventory.deleteProduct')).toEqual([{ productId: 'p1' }]);
    await waitFor(() => expect(screen.queryByRole('dialog', { name: 'Amoxil' })).toBeNull());
  });

  it('offers no delete while stock remains', async () => {
    const { core, panel, user } = await openProduct({ products: [fakeProduct('p1', 'amoxil')], blockers: { p1: { stockOnHand: 4, openPurchaseOrders: 0 } } });
    await user.click(within(panel).getByRole('button', { name: 'Delete' }));
    const dialog = await screen.findByRole('alertdialog', { name: "Can't Delete Product" });
    expect(within(dialog).queryByRole('button', { name: 'Delete' })).toBeNull();
    expect(core.calls('inventory.deleteProduct')).toEqual([]);
  });

  it('shows the core refusal when stock arrived after the check', async () => {
    // The blockers read none, but a delivery booked in before the confirmation.
    const { core, inv, panel, user } = await openProduct({ products: [fakeProduct('p1', 'amoxil')] });
    await user.click(within(panel).getByRole('button', { name: 'Delete' }));
    const dialog = await screen.findByRole('alertdialog', { name: 'Delete Product' });
    await within(dialog).findByText(/Are you sure/);
    inv.blockers.p1 = { stockOnHand: 2, openPurchaseOrders: 0 };
    await user.click(within(dialog).getByRole('button', { name: 'Delete' }));
    expect(await notices().findByText('This product still has 2 in stock. Clear or write off the stock before deleting it.')).toBeTruthy();
    expect(inv.products).toHaveLength(1);
    expect(core.calls('inventory.deleteProduct')).toHaveLength(1);
  });
});
