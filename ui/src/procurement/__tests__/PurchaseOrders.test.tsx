import { screen, waitFor, within } from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import { describe, expect, it } from 'vitest';
import { installFakeCore, OWNER } from '../../test/fakeCore';
import { fakeOrder, fakeOrderItem, installProcurement, type FakeProcurement } from '../../test/fakeProcurement';
import { renderRoute, renderedPath } from '../../test/renderRoute';
import { nameList, receiptOutcome } from '../receive/ReceiveDialog';

function open(path: string, initial: Partial<FakeProcurement> = {}) {
  const core = installFakeCore({ signedIn: OWNER.id });
  const model = installProcurement(core, initial);
  renderRoute(path);
  return { core, model, user: userEvent.setup() };
}

const amoxil = (extra = {}) => fakeOrderItem('i1', 'p1', 'AMOXIL', { bulk_quantity: 3, units_per_bulk: 12, unit_cost: 1200, subtotal: 3600, ...extra });
const detail = () => screen.getByRole('region', { name: 'Order details' });
const button = (name: string) => within(detail()).queryByRole('button', { name });

describe('the order list', () => {
  it.each([
    { status: 'pending', type: 'standard', shown: ['Mark as Sent', 'Delete'], hidden: ['Receive Goods', 'Completed'], edit: true },
    { status: 'pending', type: 'immediate', shown: ['Receive Goods', 'Delete'], hidden: ['Mark as Sent'], edit: true },
    { status: 'sent', type: 'standard', shown: ['Receive Goods', 'Delete'], hidden: ['Mark as Sent'], edit: true },
    { status: 'partially_received', type: 'standard', shown: ['Receive Balance'], hidden: ['Delete', 'Mark as Sent', 'Completed'], edit: false },
    { status: 'received', type: 'standard', shown: ['Completed'], hidden: ['Delete', 'Receive Goods', 'Receive Balance'], edit: false },
  ])('a $type order that is $status offers what the core allows', async ({ status, type, shown, hidden, edit }) => {
    open('/procurement?selected=po1-a', { orders: [fakeOrder('po1-a', { status, type, items: [amoxil({ quantity_received: 1 })] })] });
    await within(await screen.findByRole('region', { name: 'Order details' })).findByRole('heading', { name: 'PO-PO1' });
    for (const name of shown) expect(button(name), name).toBeTruthy();
    for (const name of hidden) expect(button(name), name).toBeNull();
    expect(within(detail()).queryByRole('link', { name: 'Edit Order' }) !== null).toBe(edit);
  });

  it('draws no action the core withholds, whatever the status', async () => {
    const none = { edit: false, delete: false, markSent: false, receive: false, receiveLabel: 'Receive Goods' };
    open('/procurement?selected=po1-a', { orders: [fakeOrder('po1-a', { status: 'sent', actions: none, items: [amoxil()] })] });
    await within(await screen.findByRole('region', { name: 'Order details' })).findByRole('heading', { name: 'PO-PO1' });
    for (const name of ['Receive Goods', 'Delete', 'Mark as Sent']) expect(button(name)).toBeNull();
    expect(within(detail()).queryByRole('link', { name: 'Edit Order' })).toBeNull();
    expect(button('Download PDF')).toBeTruthy();
  });

  it('asks the core for the chip\'s status and shows the empty state', async () => {
    const { core, user } = open('/procurement', { orders: [fakeOrder('po1-a', { vendor_name: 'Emzor' })] });
    expect(await screen.findByText('Emzor')).toBeTruthy();
    expect(screen.getByText('Select an order to view details')).toBeTruthy();
    await user.click(screen.getByRole('button', { name: 'Missing Expiry' }));
    expect(await screen.findByText('No purchase orders found')).toBeTruthy();
    expect(core.calls('procurement.getPurchaseOrders').at(-1)).toEqual({ status: 'missing_expiry', search: '', offset: 0, limit: 50 });
  });

  it('says when the list cannot be read and tries again', async () => {
    const { core, user } = open('/procurement');
    let fail = true;
    core.override('procurement.getPurchaseOrders', () => {
      if (fail) throw Object.assign(new Error('disk'), { code: 'internal' });
      return { rows: [], total: 0, offset: 0, limit: 50 };
    });
    expect(await screen.findByText("Couldn't load orders", {}, { timeout: 3000 })).toBeTruthy();
    fail = false;
    await user.click(screen.getByRole('button', { name: 'Try again' }));
    expect(await screen.findByText('No purchase orders found')).toBeTruthy();
  });

  it('marks an order as sent and deletes one after the confirmation', async () => {
    const { core, user, model } = open('/procurement?selected=po1-a', { orders: [fakeOrder('po1-a', { items: [amoxil()] })] });
    await user.click(await screen.findByRole('button', { name: 'Mark as Sent' }));
    expect(await screen.findByText('Order marked as sent!')).toBeTruthy();
    expect(core.calls('procurement.updatePurchaseOrderStatus')).toEqual([{ orderId: 'po1-a', status: 'sent' }]);
    // Focus leaves the vanished button for the next step, not the page.
    const receive = await within(detail()).findByRole('button', { name: 'Receive Goods' });
    await waitFor(() => expect(document.activeElement).toBe(receive));

    await user.click(within(detail()).getByRole('button', { name: 'Delete' }));
    const confirm = screen.getByRole('alertdialog', { name: 'Are you absolutely sure?' });
    await user.click(within(confirm).getByRole('button', { name: 'Delete Order' }));
    expect(await screen.findByText('Purchase order deleted successfully')).toBeTruthy();
    expect(model.orders[0]!._deleted).toBe(1);
    await waitFor(() => expect(renderedPath()).toBe('/procurement'));
  });

  it('warns of a receipt sync may have dropped until the person has checked the shelf', async () => {
    const dropped = { 'po1-a': { conflictIds: ['c1', 'c2'], lineCount: 2, detectedAt: '2026-12-01T10:00:00Z' } };
    const { core, user } = open('/procurement?selected=po1-a', { orders: [fakeOrder('po1-a', { status: 'partially_received', items: [amoxil()] })], dropped });
    const warning = await screen.findByRole('alert');
    expect(within(warning).getByText(/^2 lines' received quantities could not be saved/)).toBeTruthy();
    await user.click(within(warning).getByRole('button', { name: "I've checked this" }));
    await waitFor(() => expect(screen.queryByText('A receipt against this order may not have been applied')).toBeNull());
    expect(core.calls('procurement.dismissDroppedReceiptSignal')).toEqual([{ conflictIds: ['c1', 'c2'] }]);
  });
});

describe('receiving', () => {
  it('presets each entry to its outstanding quantity and sends lot and expiry line by line', async () => {
    const order = fakeOrder('po1-a', { status: 'partially_received', items: [amoxil({ quantity_received: 1 })] });
    const { core, user } = open('/procurement?selected=po1-a', { orders: [order] });
    await user.click(await screen.findByRole('button', { name: 'Receive Balance' }));
    const dialog = screen.getByRole('dialog', { name: 'Receive Goods' });
    expect(within(dialog).getByText('Ordered: 3 · Already received: 1 · outstanding: 2')).toBeTruthy();
    const qty = within(dialog).getByLabelText('Qty Received (in Cartons)');
    expect((qty as HTMLInputElement).value).toBe('2');
    await user.type(within(dialog).getByLabelText('Lot / Batch No. (Optional)'), 'LOT-9');
    await user.type(within(dialog).getByLabelText('Expiry Date (Optional)'), '2030-05-01');
    await user.click(within(dialog).getByRole('button', { name: 'Confirm & Receive' }));
    expect(await screen.findByText('Order received and stock updated!')).toBeTruthy();
    expect(core.calls('procurement.receivePurchaseOrder')).toEqual([
      { orderId: 'po1-a', lines: [{ itemId: 'i1', quantityReceived: 2, lotNumber: 'LOT-9', expiryDate: '2030-05-01' }] },
    ]);
  });

  it('shows the core\'s refusal of more than is outstanding beside the quantity and changes nothing', async () => {
    const { user, model } = open('/procurement?selected=po1-a', { orders: [fakeOrder('po1-a', { status: 'sent', items: [amoxil()] })] });
    await user.click(await screen.findByRole('button', { name: 'Receive Goods' }));
    const dialog = screen.getByRole('dialog', { name: 'Receive Goods' });
    const qty = within(dialog).getByLabelText('Qty Received (in Cartons)');
    await user.clear(qty);
    await user.type(qty, '5');
    await user.type(within(dialog).getByLabelText('Expiry Date (Optional)'), '2030-05-01');
    await user.click(within(dialog).getByRole('button', { name: 'Confirm & Receive' }));
    const message = 'Cannot receive 5 of amoxil: only 3 outstanding';
    await waitFor(() => expect(qty.getAttribute('aria-invalid')).toBe('true'));
    expect(within(dialog).getAllByText(message).length).toBeGreaterThan(0);
    expect(model.orders[0]!.items[0]!.quantity_received).toBe(0);
    expect(model.orders[0]!.status).toBe('sent');
  });

  it('asks for a review before stock enters without expiry or at no cost, and Go Back sends nothing', async () => {
    const items = [
      amoxil({ expiry_date: null }),
      fakeOrderItem('i2', 'p2', 'FREEBIE', { bulk_quantity: 1, unit_cost: 0, current_selling_price: 0 }),
    ];
    const { core, user } = open('/procurement?selected=po1-a', { orders: [fakeOrder('po1-a', { status: 'sent', items })] });
    await user.click(await screen.findByRole('button', { name: 'Receive Goods' }));
    const dialog = screen.getByRole('dialog', { name: 'Receive Goods' });
    await user.type(within(dialog).getAllByLabelText('Expiry Date (Optional)')[1]!, '2030-01-01');
    await user.click(within(dialog).getByRole('button', { name: 'Confirm & Receive' }));
    const review = await screen.findByRole('alertdialog', { name: 'Review Items Before Receiving' });
    expect(review.textContent).toContain('Some items are missing an expiry date. They will be marked with a warning badge.');
    expect(review.textContent).toContain('Zero Cost Price (₦0): FREEBIE. Stock will enter inventory without a purchase cost.');
    expect(review.textContent).toContain('Zero Selling Price (₦0): FREEBIE. Products will be sold for free (₦0).');
    expect(review.textContent).not.toContain('AMOXIL.');
    await user.click(within(review).getByRole('button', { name: 'Go Back' }));
    expect(core.calls('procurement.receivePurchaseOrder')).toEqual([]);
    await user.click(within(dialog).getByRole('button', { name: 'Confirm & Receive' }));
    await user.click(within(await screen.findByRole('alertdialog')).getByRole('button', { name: 'Proceed Anyway' }));
    expect(await screen.findByText('Order received and stock updated!')).toBeTruthy();
  });

  it.each([
    [['A'], 'A'],
    [['A', 'B', 'C'], 'A, B, C'],
    [['A', 'B', 'C', 'D', 'E'], 'A, B, C and 2 more'],
  ])('names %o as "%s"', (names, text) => expect(nameList(names)).toBe(text));

  it('shows the owed-units notice in the core\'s words', async () => {
    const { user } = open('/procurement?selected=po1-a', {
      orders: [fakeOrder('po1-a', { status: 'sent', items: [amoxil({ bulk_quantity: 1 })] })],
      products: [{ id: 'p1', display_name: 'AMOXIL', units_per_bulk: 12 }],
      owed: { p1: { name: 'AMOXIL', outstanding: 3 } },
    });
    await user.click(await screen.findByRole('button', { name: 'Receive Goods' }));
    const notice = await screen.findByRole('region', { name: 'Some of this delivery was already sold' });
    expect(within(notice).getByText('AMOXIL: 3 already sold before this delivery. 9 will go on the shelf.')).toBeTruthy();
  });

  it.each([
    [{ result: 'already_received' }, 'This order was already received, so nothing changed.'],
    [{ result: 'not_found' }, 'It may have been deleted on another device.'],
    [{ result: 'nothing_received', sellingPricesUpdated: 0 }, 'Nothing was received, the order is unchanged.'],
    [{ result: 'nothing_received', sellingPricesUpdated: 1 }, 'No stock was received, but the selling price was updated for 1 item.'],
    [{ result: 'nothing_received', sellingPricesUpdated: 3 }, 'No stock was received, but the selling price was updated for 3 items.'],
    [{ result: 'partially_received' }, 'Partial receipt recorded, the outstanding balance is still open.'],
    [{ result: 'received' }, 'Order received and stock updated!'],
  ] as const)('answer %o reads "%s"', (answer, text) => {
    expect(receiptOutcome({ unitsReceived: 0, unitsSettled: 0, sellingPricesUpdated: 0, ...answer }).message).toBe(text);
  });
});
