import { act, screen, waitFor, within } from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import { useState } from 'react';
import { describe, expect, it } from 'vitest';
import { emitPageEvent, TABLES_CHANGED_EVENT } from '../../../lib/events';
import { installCheckout, cartLine, plainCart, type FakeCheckout } from '../../../test/fakeCheckout';
import { ADA, defaultStore, installFakeCore, type FakeState } from '../../../test/fakeCore';
import { renderInRoot } from '../../../test/renderRoute';
import { Checkout } from '../Checkout';

const CART = plainCart(cartLine('p-amox', 'Amoxil 500mg', 2, 1500), cartLine('p-para', 'Paracetamol', 1, 1250));
const CUSTOMER = { id: 'c-1', first_name: 'Chidi', last_name: 'Okeke', phone: null, store_id: 'store-a', outstanding_balance: 0 };

function Till({ customerId }: { customerId?: string | null }) {
  const [open, setOpen] = useState(true);
  return (
    <>
      <button type="button" onClick={() => setOpen(true)}>
        Charge
      </button>
      <Checkout open={open} customerId={customerId ?? null} onClose={() => setOpen(false)} />
    </>
  );
}

async function openTill(opts: { core?: Partial<FakeState>; checkout?: Partial<FakeCheckout>; customerId?: string | null } = {}) {
  const core = installFakeCore({ signedIn: ADA.id, ...opts.core });
  const co = installCheckout(core, { cart: structuredClone(CART), customers: [structuredClone(CUSTOMER)], ...opts.checkout });
  renderInRoot(<Till customerId={opts.customerId} />);
  const dialog = await screen.findByRole('dialog', { name: 'Payment' }, { timeout: 5000 });
  await within(dialog).findByText('Payment Method');
  return { core, co, dialog, user: userEvent.setup() };
}

const amountField = () => screen.getByLabelText('Amount Paid (Cash)') as HTMLInputElement;

describe('cash payment', () => {
  it('fills the total, offers the quick amounts, shows the change and records the sale with Enter', async () => {
    const { core, co, dialog, user } = await openTill();
    expect(within(dialog).getByText('Total amount: ₦4,250.00')).toBeTruthy();
    await waitFor(() => expect(amountField().value).toBe('4250'));
    const quick = within(dialog).getByRole('group', { name: 'Quick:' });
    expect(within(quick).getAllByRole('button').map((b) => b.textContent)).toEqual(['Exact (₦4,250.00)', '₦4,500.00', '₦5,000.00', '₦6,000.00']);
    expect(within(quick).getByRole('button', { name: 'Exact (₦4,250.00)' }).getAttribute('aria-pressed')).toBe('true');

    await user.click(within(quick).getByRole('button', { name: '₦5,000.00' }));
    expect(within(quick).getByRole('button', { name: '₦5,000.00' }).getAttribute('aria-pressed')).toBe('true');
    expect((await within(dialog).findByText('Change:')).textContent).toBe('Change: ₦750.00');

    await user.click(amountField());
    await user.keyboard('{Enter}');
    const done = await screen.findByRole('dialog', { name: 'Sale Completed' });
    expect(within(done).getByText('TXN-000000000001')).toBeTruthy();
    expect(within(done).getByText('Transaction ID: 00000001')).toBeTruthy();
    expect(within(done).getByText('Change').nextElementSibling?.textContent).toBe('₦750.00');
    expect(screen.queryByRole('dialog', { name: 'Payment' })).toBeNull();
    expect(core.calls('pos.completeSale')).toEqual([
      { requestId: expect.any(String), paymentMethod: 'cash', amountTendered: '5000', notes: '', customerId: null },
    ]);
    expect(co.sales).toHaveLength(1);
    expect(co.cart.cart).toEqual([]);

    await user.keyboard('{Escape}');
    await waitFor(() => expect(screen.queryByRole('dialog', { name: 'Sale Completed' })).toBeNull());
  });

  it('keeps an amount the cashier typed, refills an emptied field and offers the exact amount when short', async () => {
    const { dialog, user } = await openTill();
    await waitFor(() => expect(amountField().value).toBe('4250'));
    // The field has focus with its text selected, so the cashier types straight over it.
    expect(document.activeElement).toBe(amountField());
    expect([amountField().selectionStart, amountField().selectionEnd]).toEqual([0, 4]);
    await user.tripleClick(amountField());
    await user.keyboard('4000');
    expect(amountField().value).toBe('4000');
    expect(await within(dialog).findByText('₦250.00 short')).toBeTruthy();
    expect(within(dialog).queryByText('Change:')).toBeNull();

    await user.click(within(dialog).getByRole('button', { name: 'Pay Exact (₦4,250.00)' }));
    expect(amountField().value).toBe('4250');
    await waitFor(() => expect(within(dialog).queryByText('₦250.00 short')).toBeNull());

    await user.clear(amountField());
    await waitFor(() => expect(amountField().value).toBe('4250'));

    // Escape leaves without paying.
    await user.keyboard('{Escape}');
    await waitFor(() => expect(screen.queryByRole('dialog', { name: 'Payment' })).toBeNull());
    expect(screen.queryByRole('dialog', { name: 'Sale Completed' })).toBeNull();
  });

  it('follows a total that changes under the open dialog unless the cashier typed an amount, and starts over when the cart empties', async () => {
    const { co, dialog, user } = await openTill();
    await waitFor(() => expect(amountField().value).toBe('4250'));
    const repriced = (cart: typeof co.cart) => {
      co.cart = cart;
      act(() => emitPageEvent(TABLES_CHANGED_EVENT, { tables: ['products'] }));
    };
    repriced(plainCart(cartLine('p-amox', 'Amoxil 500mg', 2, 1600), cartLine('p-para', 'Paracetamol', 1, 1250)));
    await within(dialog).findByText('Total amount: ₦4,450.00');
    await waitFor(() => expect(amountField().value).toBe('4450'));

    await user.tripleClick(amountField());
    await user.keyboard('10000');
    repriced(plainCart(cartLine('p-para', 'Paracetamol', 1, 1250)));
    await within(dialog).findByText('Total amount: ₦1,250.00');
    expect(amountField().value).toBe('10000');

    await user.click(within(dialog).getByRole('button', { name: 'Mixed' }));
    repriced(plainCart());
    await within(dialog).findByText('Total amount: ₦0.00');
    await waitFor(() => expect(within(dialog).getByRole('button', { name: 'Cash' }).getAttribute('aria-pressed')).toBe('true'));
    expect(amountField().value).toBe('');
  });

  it('shows the core\'s refusal beside its field and records nothing', async () => {
    const { co, dialog, user } = await openTill({ core: { stores: [defaultStore({ require_sale_notes: 1 })] } });
    const note = within(dialog).getByLabelText('Sale Note *');
    await user.click(within(dialog).getByRole('button', { name: 'Process Payment' }));
    expect(await within(dialog).findByText('Please add a note for this sale')).toBeTruthy();
    expect(note.getAttribute('aria-invalid')).toBe('true');
    expect(co.sales).toEqual([]);
    // Typing into the field the refusal named takes the message away.
    await user.type(note, 'Paid at the counter');
    expect(within(dialog).queryByText('Please add a note for this sale')).toBeNull();
  });
});

describe('one sale per checkout attempt', () => {
  it('ignores a second press while recording and shows the busy state', async () => {
    const { core, co, dialog, user } = await openTill();
    let release!: () => void;
    const answer = (args: Record<string, unknown>) => co.answer('pos.completeSale', args);
    core.override('pos.completeSale', (args) => new Promise((resolve) => (release = () => resolve(answer(args)))));
    await waitFor(() => expect(amountField().value).toBe('4250'));
    const pay = within(dialog).getByRole('button', { name: 'Process Payment' });
    await user.click(pay);
    const busy = within(dialog).getByRole('button', { name: 'Processing...' });
    await user.click(busy);
    await user.keyboard('{Enter}');
    expect(busy.getAttribute('aria-disabled')).toBe('true');
    expect(within(dialog).getByRole('button', { name: 'Cancel' }).getAttribute('aria-disabled')).toBe('true');
    // Escape cannot close the dialog while the sale is being written.
    await user.keyboard('{Escape}');
    expect(screen.getByRole('dialog', { name: 'Payment' })).toBeTruthy();
    release();
    await screen.findByRole('dialog', { name: 'Sale Completed' });
    expect(core.calls('pos.completeSale')).toHaveLength(1);
    expect(co.sales).toHaveLength(1);
  });

  it('retries a sale whose answer was lost with the same request id, so the core answers the first sale instead of recording another', async () => {
    const { core, co, dialog, user } = await openTill();
    let lose = true;
    core.override('pos.completeSale', (args) => {
      const answer = co.answer('pos.completeSale', args);
      if (lose) {
        lose = false;
        throw Object.assign(new Error('The program did not answer'), { code: 'unavailable' });
      }
      return answer;
    });
    await waitFor(() => expect(amountField().value).toBe('4250'));
    await user.click(within(dialog).getByRole('button', { name: 'Process Payment' }));
    expect(await within(dialog).findByText('The program did not answer')).toBeTruthy();
    await user.click(within(dialog).getByRole('button', { name: 'Process Payment' }));
    const done = await screen.findByRole('dialog', { name: 'Sale Completed' });
    expect(within(done).getByText('TXN-000000000001')).toBeTruthy();
    const [first, second] = core.calls('pos.completeSale');
    expect(second!.requestId).toBe(first!.requestId);
    expect(co.sales).toHaveLength(1);
  });

  it('starts a new request id for the next sale', async () => {
    const { core, co, user } = await openTill();
    await waitFor(() => expect(amountField().value).toBe('4250'));
    await user.keyboard('{Enter}');
    await user.click(within(await screen.findByRole('dialog', { name: 'Sale Completed' })).getByRole('button', { name: 'Close' }));
    co.cart = plainCart(cartLine('p-para', 'Paracetamol', 2, 1250));
    await user.click(screen.getByRole('button', { name: 'Charge' }));
    await screen.findByText('Total amount: ₦2,500.00');
    await waitFor(() => expect(amountField().value).toBe('2500'));
    await user.keyboard('{Enter}');
    await screen.findByRole('dialog', { name: 'Sale Completed' });
    const ids = core.calls('pos.completeSale').map((c) => c.requestId);
    expect(new Set(ids).size).toBe(2);
    expect(co.sales).toHaveLength(2);
  });
});

describe('credit and mixed payments', () => {
  it('refuses credit without a customer and stays on cash', async () => {
    const { dialog, user } = await openTill();
    await user.click(within(dialog).getByRole('button', { name: 'Credit' }));
    expect(await within(dialog).findByText('Please select a customer for credit sales')).toBeTruthy();
    expect(within(dialog).getByRole('button', { name: 'Cash' }).getAttribute('aria-pressed')).toBe('true');
    await user.click(within(dialog).getByRole('button', { name: 'Mixed' }));
    await user.click(within(dialog).getByRole('button', { name: '+ Credit' }));
    expect(await within(dialog).findByText('Please select a customer for credit sales')).toBeTruthy();
    expect(within(dialog).queryByLabelText('Split 1 method')).toBeNull();
  });

  it('splits cash and credit for a customer: the unpaid part is added, covered, and the credit capped by the core', async () => {
    const { co, dialog, user } = await openTill({ customerId: 'c-1', checkout: { cart: plainCart(cartLine('p-x', 'Insulin pen', 1, 4200)) } });
    await user.click(within(dialog).getByRole('button', { name: 'Mixed' }));
    await user.click(within(dialog).getByRole('button', { name: '+ Cash' }));
    const cash = within(dialog).getByLabelText('Split 1 amount') as HTMLInputElement;
    expect(cash.value).toBe('4200');
    expect(await within(dialog).findByText('Fully Covered')).toBeTruthy();
    await user.click(cash);
    await user.keyboard('3000');
    expect(await within(dialog).findByText('₦1,200.00 Short')).toBeTruthy();

    await user.click(within(dialog).getByRole('button', { name: '+ Credit' }));
    const credit = (await within(dialog).findByLabelText('Split 2 amount')) as HTMLInputElement;
    expect(credit.value).toBe('1200');
    await user.click(credit);
    await user.keyboard('1300');
    await user.click(within(dialog).getByRole('button', { name: 'Process Payment' }));
    expect(await within(dialog).findByText('The credit portion cannot exceed the 1200.00 still unpaid on this sale')).toBeTruthy();
    expect(co.sales).toEqual([]);

    await user.click(credit);
    await user.keyboard('1000');
    await user.click(await within(dialog).findByRole('button', { name: 'Cover Remaining (₦200.00)' }));
    expect(credit.value).toBe('1200');
    await user.click(within(dialog).getByRole('button', { name: 'Process Payment' }));
    await screen.findByRole('dialog', { name: 'Sale Completed' });
    expect(co.sales[0]).toMatchObject({ payment_method: 'mixed', amount_paid: 3000, payment_status: 'partial' });
    expect(co.customers[0]!.outstanding_balance).toBe(1200);
  });

  it('adds no split when the core cannot be asked what is unpaid, and says why', async () => {
    const { core, dialog, user } = await openTill();
    await user.click(within(dialog).getByRole('button', { name: 'Mixed' }));
    core.override('pos.validatePayment', () => {
      throw Object.assign(new Error('The program did not answer'), { code: 'unavailable' });
    });
    await user.click(within(dialog).getByRole('button', { name: '+ Cash' }));
    expect(await within(dialog).findByText('The program did not answer')).toBeTruthy();
    expect(within(dialog).queryByLabelText('Split 1 amount')).toBeNull();
  });

  it('reads a negative or unreadable split amount as 0', async () => {
    const { dialog, user } = await openTill();
    await user.click(within(dialog).getByRole('button', { name: 'Mixed' }));
    await user.click(within(dialog).getByRole('button', { name: '+ Cash' }));
    for (const typed of ['-50', 'abc']) {
      const field = within(dialog).getByLabelText('Split 1 amount') as HTMLInputElement;
      await user.click(field);
      await user.keyboard(typed);
      await user.tab();
      expect(field.value).toBe('0');
    }
    expect(await within(dialog).findByText('₦4,250.00 Short')).toBeTruthy();
  });
});

describe('card and transfer accounts', () => {
  const accounts = [
    { id: 'pa-pos', store_id: 'store-a', name: 'Moniepoint POS', account_type: 'pos_terminal', bank_name: null },
    { id: 'pa-gtb', store_id: 'store-a', name: 'Main account', account_type: 'bank', bank_name: 'GTBank' },
    { id: 'pa-uba', store_id: 'store-a', name: 'Savings', account_type: 'bank', bank_name: null },
  ];

  it('lists the accounts valid for the method, starts on the device default and keeps the default check box in step', async () => {
    const { core, dialog, user } = await openTill({
      core: { paymentAccounts: accounts, defaults: { 'store-a_transfer': 'pa-uba', 'store-a_card': 'pa-gtb' }, stores: [defaultStore({ require_payment_account: 1 })] },
    });
    await user.click(within(dialog).getByRole('button', { name: 'Transfer' }));
    const select = (await within(dialog).findByLabelText('Destination Account *')) as HTMLSelectElement;
    expect(Array.from(select.options).map((o) => o.textContent)).toEqual(['Select an account...', 'Main account (GTBank)', 'Savings']);
    await waitFor(() => expect(select.value).toBe('pa-uba'));
    const box = within(dialog).getByLabelText('Set as default for Transfer on this device') as HTMLInputElement;
    expect(box.checked).toBe(true);
    await user.selectOptions(select, 'pa-gtb');
    expect(box.checked).toBe(false);
    await user.click(box);
    await waitFor(() => expect(box.checked).toBe(true));
    expect(core.state.defaults['store-a_transfer']).toBe('pa-gtb');

    // A default of the wrong kind (a bank account remembered for card) is not offered.
    await user.click(within(dialog).getByRole('button', { name: 'Card' }));
    const card = within(dialog).getByLabelText('Destination Account *') as HTMLSelectElement;
    expect(card.value).toBe('');
    await user.click(within(dialog).getByRole('button', { name: 'Process Payment' }));
    expect(await within(dialog).findByText('Please select a destination account for this card')).toBeTruthy();
  });
});
