import { screen, waitFor, within } from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import { describe, expect, it } from 'vitest';
import { installFakeCore, OWNER } from '../../test/fakeCore';
import { fakeOrder, fakeOrderItem, installProcurement, type FakeProcurement } from '../../test/fakeProcurement';
import { renderRoute, renderedPath } from '../../test/renderRoute';

const PRODUCTS = [
  { id: 'p1', display_name: 'AMOXIL', base_unit: 'Capsule', bulk_unit: 'Carton', units_per_bulk: 12, selling_price: 250, cost_offered: 100, stock_quantity: 5 },
  { id: 'p2', display_name: 'PANADOL', base_unit: 'Tablet', bulk_unit: 'Pack', units_per_bulk: 10, selling_price: 50, cost_offered: 20, stock_quantity: 0 },
  { id: 'p3', display_name: 'FREEBIE', base_unit: 'Piece', bulk_unit: null, units_per_bulk: 1, selling_price: 0, cost_offered: 0, stock_quantity: 0 },
];

function open(path: string, initial: Partial<FakeProcurement> = {}) {
  const core = installFakeCore({ signedIn: OWNER.id });
  const model = installProcurement(core, { products: PRODUCTS, suppliers: [{ id: 's1', name: 'Emzor' }], ...initial });
  core.override('pos.searchProducts', (args) => ({
    results: PRODUCTS.filter((p) => p.display_name.toLowerCase().startsWith(String(args.term).toLowerCase())).map((p) => ({
      id: p.id, name: p.display_name, generic_name: '', strength: '', unit_price: p.selling_price, stock: p.stock_quantity, reorder_level: 0,
      cost_price: p.cost_offered, barcode: '', batch_number: '', category_id: '', category_name: '',
    })),
    total: 1,
    isFuzzyFallback: false,
  }));
  renderRoute(path);
  return { core, model, user: userEvent.setup() };
}

async function addProduct(user: ReturnType<typeof userEvent.setup>, term: string) {
  await user.type(screen.getByRole('combobox', { name: 'Search item by name, SKU or barcode' }), term);
  await user.click(await screen.findByRole('option', { name: new RegExp(term, 'i') }));
}

const lines = () => screen.getByRole('table', { name: 'Order lines' });

describe('a new order', () => {
  it('saves a standard order with the core\'s totals and opens it selected', async () => {
    const { core, user } = open('/procurement/new');
    await user.selectOptions(await screen.findByLabelText('Order Type'), 'standard');
    await addProduct(user, 'amox');
    const qty = within(lines()).getByLabelText('Quantity of AMOXIL');
    await user.clear(qty);
    await user.type(qty, '2');
    const cost = within(lines()).getByLabelText('Unit Cost of AMOXIL');
    await user.clear(cost);
    await user.type(cost, '1250.5');
    // 2 cartons at 1 250.50, as the core works it out.
    expect(await screen.findByText('₦2,501.00', { selector: 'strong' })).toBeTruthy();
    await user.selectOptions(screen.getByLabelText('Select Vendor'), 's1');
    await user.click(screen.getByRole('button', { name: 'Save as Draft' }));
    expect(await screen.findByText('Purchase order saved as draft')).toBeTruthy();
    expect(core.calls('procurement.createPurchaseOrder')).toEqual([
      { supplierId: 's1', type: 'standard', paymentStatus: 'unpaid', lines: [{ productId: 'p1', bulkQuantity: 2, unitCost: 1250.5, unitsPerBulk: 12 }] },
    ]);
    await waitFor(() => expect(renderedPath()).toBe('/procurement?selected=po1-model'));
  });

  it('moves the payment status from paid to unpaid with the type until the user picks one', async () => {
    const { user } = open('/procurement/new');
    const payment = (await screen.findByLabelText('Payment Status')) as HTMLSelectElement;
    expect(payment.value).toBe('paid');
    await user.selectOptions(screen.getByLabelText('Order Type'), 'standard');
    expect(payment.value).toBe('unpaid');
    await user.selectOptions(payment, 'partial');
    await user.selectOptions(screen.getByLabelText('Order Type'), 'immediate');
    expect(payment.value).toBe('partial');
  });

  it('shows a refused quantity beside the line it belongs to and saves nothing', async () => {
    const { core, model, user } = open('/procurement/new');
    await user.selectOptions(await screen.findByLabelText('Order Type'), 'standard');
    await addProduct(user, 'amox');
    await addProduct(user, 'pana');
    const qty = within(lines()).getByLabelText('Quantity of PANADOL');
    await user.clear(qty);
    await user.type(qty, '1.5');
    await user.click(screen.getByRole('button', { name: 'Save as Draft' }));
    await waitFor(() => expect(qty.getAttribute('aria-invalid')).toBe('true'));
    const row = qty.closest('tr')!;
    expect(within(row as HTMLElement).getByRole('alert').textContent).toBe('Quantity must be a whole number of at least 1');
    expect(within(lines()).getByLabelText('Quantity of AMOXIL').getAttribute('aria-invalid')).toBeNull();
    expect(model.orders).toEqual([]);
    expect(core.calls('procurement.createPurchaseOrder')).toHaveLength(1);
  });

  it('asks before discarding two lines', async () => {
    const { user } = open('/procurement/new');
    await screen.findByLabelText('Order Type');
    await addProduct(user, 'amox');
    await addProduct(user, 'pana');
    await user.click(screen.getByRole('button', { name: 'Cancel' }));
    const dialog = screen.getByRole('alertdialog', { name: 'Discard changes?' });
    expect(within(dialog).getByText('The 2 items you added to this order will be lost.')).toBeTruthy();
    await user.click(within(dialog).getByRole('button', { name: 'Discard' }));
    await waitFor(() => expect(renderedPath()).toBe('/procurement'));
  });

  it('receives an immediate purchase after its confirmation, through createAndReceivePurchaseOrder', async () => {
    const { core, user } = open('/procurement/new');
    await screen.findByLabelText('Order Type');
    await addProduct(user, 'amox');
    await user.type(within(lines()).getByLabelText('New Cost of AMOXIL'), '110');
    await user.type(within(lines()).getByLabelText('Lot/Batch of AMOXIL'), 'L-1');
    expect(await screen.findByText('₦1,320.00', { selector: 'strong' })).toBeTruthy();
    await user.click(screen.getByRole('button', { name: 'Receive & Save' }));
    const dialog = screen.getByRole('alertdialog', { name: 'Receive this purchase now?' });
    expect(within(dialog).getByText(/12 unit\(s\) of AMOXIL, worth ₦1,320.00, will be added to your stock right away\./)).toBeTruthy();
    expect(within(dialog).getByText('No selling price will change.')).toBeTruthy();
    await user.click(within(dialog).getByRole('button', { name: 'Receive Purchase' }));
    expect(await screen.findByText('Purchase received')).toBeTruthy();
    expect(core.calls('procurement.createAndReceivePurchaseOrder')[0]!.lines).toEqual([
      { productId: 'p1', bulkQuantity: 1, unitCost: 1200, unitsPerBulk: 12, costPriceOverride: 110, sellingPrice: 250, reprice: false, lotNumber: 'L-1' },
    ]);
  });
});

describe('the immediate purchase\'s confirmation', () => {
  it('names the lines at no cost or price, the repriced products, and says so on its buttons', async () => {
    const { user } = open('/procurement/new');
    await screen.findByLabelText('Order Type');
    await addProduct(user, 'free');
    await addProduct(user, 'pana');
    const price = within(lines()).getByLabelText('Sell Price of PANADOL');
    await user.clear(price);
    await user.type(price, '55');
    await screen.findByText('₦200.00', { selector: 'strong' });
    await user.click(screen.getByRole('button', { name: 'Receive & Save' }));
    const dialog = screen.getByRole('alertdialog', { name: 'Receive this purchase now?' });
    expect(within(dialog).getByText('11 units across 2 products, worth ₦200.00, will be added to your stock right away.')).toBeTruthy();
    expect(within(dialog).getByText('This also changes the selling price of 1 product store-wide, everywhere they are sold.')).toBeTruthy();
    expect(within(dialog).getByText(/^Zero Cost Price \(₦0\): FREEBIE\. Stock will enter inventory at ₦0 cost/)).toBeTruthy();
    expect(within(dialog).getByText(/^Zero Selling Price \(₦0\): FREEBIE\. These products/)).toBeTruthy();
    expect(within(dialog).getByRole('button', { name: 'Receive with ₦0 Cost & Sell Price' })).toBeTruthy();
    await user.click(within(dialog).getByRole('button', { name: 'Go Back & Edit Prices' }));
    expect(screen.queryByRole('alertdialog')).toBeNull();
  });
});

describe('editing an order', () => {
  it('keeps the type and reprices only a line whose price was changed', async () => {
    const order = fakeOrder('po1-a', {
      type: 'immediate',
      payment_status: 'paid',
      items: [
        fakeOrderItem('i1', 'p1', 'AMOXIL', { bulk_quantity: 1, units_per_bulk: 12, unit_cost: 1200, current_selling_price: 250 }),
        fakeOrderItem('i2', 'p2', 'PANADOL', { bulk_quantity: 2, units_per_bulk: 10, unit_cost: 200, current_selling_price: 50 }),
      ],
    });
    const { core, user } = open('/procurement/edit?id=po1-a', { orders: [order] });
    expect(((await screen.findByLabelText('Order Type')) as HTMLSelectElement).disabled).toBe(true);
    expect(screen.getByText('Start a new PO to change type')).toBeTruthy();
    const price = within(lines()).getByLabelText('Sell Price of PANADOL');
    await user.clear(price);
    await user.type(price, '60');
    await user.click(screen.getByRole('button', { name: 'Save Purchase Order' }));
    expect(await screen.findByText('Purchase Order updated successfully')).toBeTruthy();
    const sent = core.calls('procurement.updatePurchaseOrder')[0]!.lines as Array<Record<string, unknown>>;
    expect(sent.map((l) => [l.productId, l.reprice])).toEqual([['p1', false], ['p2', true]]);
  });

  it('says when the id is missing or the order does not exist', async () => {
    open('/procurement/edit');
    expect(await screen.findByText('Purchase order ID is missing')).toBeTruthy();
  });

  it('goes back to the list when the order does not exist', async () => {
    open('/procurement/edit?id=ghost');
    expect(await screen.findByText('Purchase order not found')).toBeTruthy();
    await waitFor(() => expect(renderedPath()).toBe('/procurement'));
  });
});
