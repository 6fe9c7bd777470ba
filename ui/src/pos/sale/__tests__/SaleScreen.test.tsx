// The sale screen over the model of the core: the panel draws the core's
// cart and figures, refusals leave it as it was, held sales go and come
// back with changed prices flagged, and the till's keys work with no mouse.
import { screen, waitFor, within } from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import { describe, expect, it } from 'vitest';
import { BOLA, installFakeCore, OWNER } from '../../../test/fakeCore';
import { installPos, saleProduct, type FakePos } from '../../../test/fakePos';
import { renderedPath, renderInRoot, renderRoute } from '../../../test/renderRoute';
import type { CheckoutProps } from '../../checkout/Checkout';
import { SaleScreen } from '../SaleScreen';

const PRODUCTS = [
  saleProduct('p1', 'glucometer', 1234.55, 5, { barcode: '6151100' }),
  saleProduct('p2', 'zinc tablets', 200, 10),
  saleProduct('p3', 'amoxil', 50, 0),
];
const CUSTOMERS = [
  { id: 'c1', first_name: 'Chidi', last_name: 'Okeke', phone: '0803 111', loyalty_points: 40, outstanding_balance: 0 },
  { id: 'c2', first_name: 'Amaka', last_name: 'Eze', phone: '', loyalty_points: 0, outstanding_balance: 0 },
];

function setUp(initial: Partial<FakePos> = {}, store: Record<string, unknown> = {}) {
  const core = installFakeCore({ signedIn: OWNER.id });
  Object.assign(core.state.stores[0]!, store);
  const pos = installPos(core, { products: PRODUCTS.map((p) => ({ ...p })), customers: CUSTOMERS, ...initial });
  return { core, pos, user: userEvent.setup() };
}

const cartPanel = () => screen.getByRole('region', { name: 'Current sale' });
const summary = (label: string | RegExp) => within(cartPanel()).getByText(label).closest('.sale-summary-row')!.querySelector('dd')!.textContent;

async function openScreen(initial: Partial<FakePos> = {}, store: Record<string, unknown> = {}) {
  const env = setUp(initial, store);
  renderRoute('/pos');
  await screen.findByRole('heading', { name: 'Point of sale' });
  return env;
}

describe('the cart panel', () => {
  it('shows the figures the core computed after adds, a quantity change and a percentage discount', async () => {
    const { core, user } = await openScreen({}, { vat_percentage: 7.5 });
    await user.click(await screen.findByRole('button', { name: /^glucometer/i }));
    await user.click(screen.getByRole('button', { name: /^zinc tablets/i }));
    const zinc = await within(cartPanel()).findByLabelText('Quantity of ZINC TABLETS');
    await user.clear(zinc);
    await user.type(zinc, '3{Enter}');
    await waitFor(() => expect(core.calls('pos.updateQuantity')).toEqual([{ lineId: 'p2', quantity: 3 }]));
    await user.click(within(cartPanel()).getByRole('button', { name: '+ Add discount' }));
    await user.selectOptions(within(cartPanel()).getByLabelText('Discount type'), 'percentage');
    const discount = within(cartPanel()).getByRole('textbox', { name: /Discount/ });
    await user.clear(discount);
    await user.type(discount, '10{Enter}');
    // 1,234.55 + 3 × 200 = 1,834.55; 10% off is 183.46; VAT on the rest 123.83.
    await waitFor(() => expect(summary('Total')).toBe('₦1,774.92'));
    expect(summary('Subtotal')).toBe('₦1,834.55');
    expect(summary('VAT (7.5%)')).toBe('₦123.83');
    expect(within(cartPanel()).getByText('-₦183.46')).toBeTruthy();
    expect(within(cartPanel()).getByRole('button', { name: 'Charge ₦1,774.92' })).toBeTruthy();
    expect(core.calls('pos.setDiscount')).toEqual([{ value: 10 }]);
  });

  it('shows a refusal in the core\'s words and keeps the line as it was', async () => {
    const { core, user } = await openScreen();
    await user.click(await screen.findByRole('button', { name: /^glucometer/i }));
    const field = await within(cartPanel()).findByLabelText('Quantity of GLUCOMETER');
    await user.clear(field);
    await user.type(field, '9{Enter}');
    expect(await screen.findByText('Insufficient stock \u2014 only 5 units available')).toBeTruthy();
    // The fault: a refused figure stayed in the field, looking accepted.
    await waitFor(() => expect((field as HTMLInputElement).value).toBe('1'));
    // Text that is not a number goes back without asking the core.
    await user.clear(field);
    await user.type(field, 'abc{Enter}');
    expect((field as HTMLInputElement).value).toBe('1');
    expect(core.calls('pos.updateQuantity')).toHaveLength(1);
    // An out-of-stock product is refused by the core, not added.
    await user.click(screen.getByRole('button', { name: /^amoxil/i }));
    expect(await screen.findByText('This item is out of stock')).toBeTruthy();
    expect(within(cartPanel()).getAllByRole('listitem')).toHaveLength(1);
  });

  it('marks a line for a moment when a second press raises its quantity', async () => {
    const { user } = await openScreen();
    const card = await screen.findByRole('button', { name: /^zinc tablets/i });
    await user.click(card);
    const line = (await within(cartPanel()).findByLabelText('Quantity of ZINC TABLETS')).closest('li')!;
    await waitFor(() => expect(line.className).not.toContain('is-raised'), { timeout: 2000 });
    await user.click(card);
    await waitFor(() => expect(line.className).toContain('is-raised'));
    expect(within(line).getByLabelText('Quantity of ZINC TABLETS')).toHaveProperty('value', '2');
    await waitFor(() => expect(line.className).not.toContain('is-raised'), { timeout: 2000 });
  });

  it('removes a line with an undo, and empties the cart only after the question', async () => {
    const { user } = await openScreen();
    await user.click(await screen.findByRole('button', { name: /^glucometer/i }));
    await user.click(screen.getByRole('button', { name: /^zinc tablets/i }));
    await user.click(await within(cartPanel()).findByRole('button', { name: 'Remove GLUCOMETER from cart' }));
    expect(await screen.findByText('GLUCOMETER removed from cart')).toBeTruthy();
    await user.click(within(cartPanel()).getByRole('button', { name: 'Undo' }));
    await within(cartPanel()).findByLabelText('Quantity of GLUCOMETER');
    await user.click(within(cartPanel()).getByRole('button', { name: 'Clear cart' }));
    const ask = screen.getByRole('alertdialog', { name: 'Clear Cart?' });
    await user.click(within(ask).getByRole('button', { name: 'Cancel' }));
    expect(within(cartPanel()).getAllByRole('listitem')).toHaveLength(2);
    await user.click(within(cartPanel()).getByRole('button', { name: 'Clear cart' }));
    await user.click(within(screen.getByRole('alertdialog')).getByRole('button', { name: 'Clear Cart' }));
    expect(await within(cartPanel()).findByText('Cart is empty')).toBeTruthy();
  });
});

describe('opening the screen', () => {
  it('opens the camera scanner for action=scan and then drops it from the address', async () => {
    setUp();
    renderRoute('/pos?action=scan');
    expect(await screen.findByRole('dialog', { name: 'Scan Barcode' })).toBeTruthy();
    await waitFor(() => expect(renderedPath()).toBe('/pos'));
  });
});

describe('the product cards', () => {
  it('draw the name and stock badge the core gave, dimming what cannot be sold', async () => {
    await openScreen();
    const amoxil = await screen.findByRole('button', { name: /^amoxil/i });
    expect(within(amoxil).getByText('AMOXIL')).toBeTruthy();
    expect(within(amoxil).getByText('Out of stock')).toBeTruthy();
    expect(amoxil.className).toContain('is-out');
    const glucometer = screen.getByRole('button', { name: /^glucometer/i });
    expect(within(glucometer).getByText('5 left')).toBeTruthy();
    expect(glucometer.className).not.toContain('is-out');
  });

  it('show no badge where the store hides stock, and no dimming where it sells beyond stock', async () => {
    await openScreen({}, { display_stock_levels: 0, allow_sale_without_stock: 1 });
    const amoxil = await screen.findByRole('button', { name: /^amoxil/i });
    expect(within(amoxil).queryByText('Out of stock')).toBeNull();
    // The cart's offers arrive with the cart; until then the card may be dimmed.
    await waitFor(() => expect(amoxil.className).not.toContain('is-out'));
  });
});

describe('the services tab', () => {
  it('sells the core\'s services, filters them, and tells an empty store who can set services up', async () => {
    const services = [
      { id: 's1', name: 'Massage', category: 'Spa', code: 'MS-1', price: 5000 },
      { id: 's2', name: 'Braiding', category: 'Styling', code: '', price: 3000 },
    ];
    const { core, user } = await openScreen({ services });
    await user.click(screen.getByRole('tab', { name: 'Services' }));
    expect(await screen.findByText('Spa • MS-1')).toBeTruthy();
    await user.type(screen.getByLabelText('Search services'), 'styl');
    await waitFor(() => expect(screen.queryByText('Spa • MS-1')).toBeNull());
    await user.click(screen.getByRole('button', { name: /Braiding/ }));
    expect(await within(cartPanel()).findByText('BRAIDING')).toBeTruthy();
    expect(within(cartPanel()).getByText('Service')).toBeTruthy();
    expect(core.calls('pos.addServiceToCart')).toEqual([{ serviceId: 's2', quantity: 1 }]);
    await user.type(screen.getByLabelText('Search services'), 'zzz');
    expect(await screen.findByText('No services matched your search or category filter.')).toBeTruthy();
    await user.click(screen.getByRole('button', { name: 'Clear filters' }));
    expect(await screen.findByText('Spa • MS-1')).toBeTruthy();
  });

  it.each([
    ['an administrator', OWNER.id, 'Manage Services in Inventory'],
    ['a cashier', BOLA.id, 'No services configured for this store yet. Contact a store manager to configure services.'],
  ])('shows %s the empty catalogue\'s way forward', async (_who, userId, text) => {
    const core = installFakeCore({ signedIn: userId });
    installPos(core, { products: [] });
    renderRoute('/pos?tab=services');
    expect(await screen.findByText('No services configured')).toBeTruthy();
    expect(screen.getByText(text)).toBeTruthy();
  });
});

describe('rewards', () => {
  it('offers the customer\'s rewards as the core allows them and applies one in place of a discount', async () => {
    const rewards = [
      { id: 'r1', label: 'Free delivery', points_cost: 50, discount_value: 100 },
      { id: 'r2', label: 'Big saver', points_cost: 150, discount_value: 500 },
      { id: 'r3', label: 'Grand prize', points_cost: 1000, discount_value: 5000 },
    ];
    const { user } = await openScreen({ rewards, customers: [{ ...CUSTOMERS[0]!, loyalty_points: 150 }] });
    await user.click(await screen.findByRole('button', { name: /^glucometer/i }));
    expect(within(cartPanel()).queryByRole('button', { name: 'Redeem Reward' })).toBeNull();
    await user.click(within(cartPanel()).getByRole('button', { name: 'Walk-in customer' }));
    await user.click(await screen.findByRole('button', { name: /Chidi Okeke/ }));
    await user.click(await within(cartPanel()).findByRole('button', { name: 'Redeem Reward' }));
    expect(await within(cartPanel()).findByText('Chidi has 150 pts')).toBeTruthy();
    expect(within(cartPanel()).getByRole('button', { name: /Free delivery Min 100 pts/ })).toHaveProperty('disabled', true);
    expect(within(cartPanel()).getByRole('button', { name: /Grand prize/ })).toHaveProperty('disabled', true);
    await user.click(within(cartPanel()).getByRole('button', { name: 'Big saver 150 pts · -₦500.00' }));
    expect(await within(cartPanel()).findByText('Redeeming: Big saver (150 pts)')).toBeTruthy();
    expect(within(cartPanel()).getByText('-₦500.00')).toBeTruthy();
    expect(within(cartPanel()).queryByRole('button', { name: '+ Add discount' })).toBeNull();
    await user.click(within(cartPanel()).getByRole('button', { name: 'Remove reward' }));
    expect(await within(cartPanel()).findByRole('button', { name: '+ Add discount' })).toBeTruthy();
  });
});

describe('held sales', () => {
  it('holds the cart for a customer and recalls it with the changed price flagged', async () => {
    const { pos, user } = await openScreen();
    await user.click(await screen.findByRole('button', { name: /^zinc tablets/i }));
    await user.click(within(cartPanel()).getByRole('button', { name: 'Walk-in customer' }));
    const picker = screen.getByRole('dialog', { name: 'Select customer' });
    await user.type(within(picker).getByLabelText('Search customers'), 'chidi');
    await user.click(await within(picker).findByRole('button', { name: /Chidi Okeke/ }));
    expect(within(cartPanel()).getByText('CO')).toBeTruthy();
    await user.click(within(cartPanel()).getByRole('button', { name: 'Hold Sale' }));
    expect(await screen.findByText('Transaction held successfully')).toBeTruthy();
    expect(await within(cartPanel()).findByText('Cart is empty')).toBeTruthy();
    expect(within(cartPanel()).getByText('Walk-in customer')).toBeTruthy();
    expect(await within(cartPanel()).findByText(/1 on hold/)).toBeTruthy();

    pos.products[1]!.unit_price = 250;
    await user.click(within(cartPanel()).getByRole('button', { name: 'View' }));
    const dialog = await screen.findByRole('dialog', { name: 'Held Transactions' });
    expect(await within(dialog).findByText('Chidi Okeke')).toBeTruthy();
    expect(within(dialog).getByText('1 Items')).toBeTruthy();
    await user.click(within(dialog).getByRole('button', { name: 'Expand line items' }));
    expect(within(dialog).getByText('Line Items (1)')).toBeTruthy();
    await user.click(within(dialog).getByRole('button', { name: 'Recall' }));
    expect(await screen.findByText('Some product prices have changed since this sale was held and were updated to current pricing.')).toBeTruthy();
    await waitFor(() => expect(screen.queryByRole('dialog', { name: 'Held Transactions' })).toBeNull());
    expect(within(cartPanel()).getByText('₦250.00 each')).toBeTruthy();
    expect(await within(cartPanel()).findByText('Chidi Okeke')).toBeTruthy();
    expect(pos.held).toHaveLength(0);
  });

  it('asks before a recall replaces a cart and before a held sale is discarded', async () => {
    const { pos, core, user } = await openScreen({
      held: [
        {
          id: 'h1', customer_id: null, customer_name: 'Walk-in Customer', total_amount: 200, discount: 0, discount_type: 'fixed',
          is_reseller_sale: 0, markup_type: null, notes: null, created_at: '2026-01-15T09:05:00.000Z',
          items_json: JSON.stringify([{ ...PRODUCTS[1], quantity: 1, original_unit_price: 200, subtotal: 200 }]),
        },
      ],
    });
    await user.click(await screen.findByRole('button', { name: /^glucometer/i }));
    await user.click(screen.getByRole('button', { name: /Held transactions/ }));
    const dialog = await screen.findByRole('dialog', { name: 'Held Transactions' });
    await user.click(await within(dialog).findByRole('button', { name: 'Recall' }));
    const ask = screen.getByRole('alertdialog', { name: 'Recall this held sale?' });
    expect(within(ask).getByText('Your current cart has 1 item(s) that will be discarded.')).toBeTruthy();
    await user.click(within(ask).getByRole('button', { name: 'Cancel' }));
    expect(core.calls('pos.recallHeldTransaction')).toHaveLength(0);

    await user.click(within(dialog).getByRole('button', { name: 'Discard held sale for Walk-in Customer' }));
    const discard = screen.getByRole('alertdialog', { name: 'Discard held sale?' });
    expect(within(discard).getByText("The held sale for Walk-in Customer will be permanently discarded. This can't be undone.")).toBeTruthy();
    await user.click(within(discard).getByRole('button', { name: 'Discard sale' }));
    expect(await within(dialog).findByText('No held transactions found')).toBeTruthy();
    expect(pos.held).toHaveLength(0);
    expect(within(cartPanel()).getAllByRole('listitem')).toHaveLength(1);
  });
});

describe('the keys of the till', () => {
  function PaymentStub({ open, method, customerId, onClose }: CheckoutProps) {
    if (!open) return null;
    return (
      <div role="dialog" aria-label="Payment">
        {method} for {customerId ?? 'walk-in'}
        <button type="button" onClick={onClose}>
          Close payment
        </button>
      </div>
    );
  }

  it('focuses the search, opens payment by method, refuses credit without a customer and asks before Escape clears', async () => {
    const { core, user } = setUp();
    renderInRoot(<SaleScreen CheckoutDialogs={PaymentStub} />, '/pos');
    const search = await screen.findByRole('combobox');
    await waitFor(() => expect(document.activeElement).toBe(search));
    await user.click(await screen.findByRole('button', { name: /^glucometer/i }));
    await within(cartPanel()).findByLabelText('Quantity of GLUCOMETER');

    await user.keyboard('{F2}');
    expect(screen.getByRole('dialog', { name: 'Payment' }).textContent).toContain('cash for walk-in');
    // While a dialog is open the screen's keys stand down.
    await user.keyboard('{F3}');
    expect(screen.getByRole('dialog', { name: 'Payment' }).textContent).toContain('cash');
    await user.click(screen.getByRole('button', { name: 'Close payment' }));

    await user.keyboard('{F4}');
    expect(await screen.findByText('Please select a customer for credit sales')).toBeTruthy();
    expect(screen.queryByRole('dialog', { name: 'Payment' })).toBeNull();

    await user.keyboard('{F5}');
    expect(screen.getByRole('dialog', { name: 'Payment' }).textContent).toContain('mixed');
    await user.click(screen.getByRole('button', { name: 'Close payment' }));

    await user.click(cartPanel());
    await user.keyboard('{F1}');
    expect(document.activeElement).toBe(search);
    await user.type(search, 'zin');
    await user.keyboard('{Escape}');
    await waitFor(() => expect((search as HTMLInputElement).value).toBe(''));
    await user.keyboard('{Escape}');
    expect(screen.getByRole('alertdialog', { name: 'Clear Cart?' })).toBeTruthy();
    await user.keyboard('{Enter}');
    expect(await within(cartPanel()).findByText('Cart is empty')).toBeTruthy();
    expect(core.calls('pos.clearCart')).toHaveLength(1);
  });

  it('will not charge a reseller sale until it says who it is for', async () => {
    const { user } = setUp({}, { markup_sales_enabled: 1 });
    renderInRoot(<SaleScreen CheckoutDialogs={PaymentStub} />, '/pos');
    await user.click(await screen.findByRole('button', { name: /^glucometer/i }));
    await user.click(await within(cartPanel()).findByRole('switch', { name: 'Reseller sale' }));
    await user.click(await within(cartPanel()).findByRole('button', { name: /^Charge/ }));
    expect(await screen.findByText('Choose who this reseller sale is for: a Reseller Agent or Store Markup')).toBeTruthy();
    expect(screen.queryByRole('dialog', { name: 'Payment' })).toBeNull();
    await user.click(within(cartPanel()).getByRole('radio', { name: 'Store Markup' }));
    await waitFor(() => expect(within(cartPanel()).getByRole('radio', { name: 'Store Markup' })).toHaveProperty('checked', true));
    await user.click(within(cartPanel()).getByRole('button', { name: /^Charge/ }));
    expect(screen.getByRole('dialog', { name: 'Payment' })).toBeTruthy();
  });
});
