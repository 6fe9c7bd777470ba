import { screen, waitFor, within } from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import { useState } from 'react';
import { describe, expect, it } from 'vitest';
import { installCheckout, cartLine, plainCart, type FakeCheckout } from '../../../test/fakeCheckout';
import { ADA, defaultStore, installFakeCore, type FakeState } from '../../../test/fakeCore';
import { renderInRoot } from '../../../test/renderRoute';
import type { PaymentMethod } from '../api/checkout';
import { Checkout } from '../Checkout';

const CART = plainCart(cartLine('p-amox', 'Amoxil 500mg', 2, 1500), cartLine('p-para', 'Paracetamol', 1, 1250));
const CUSTOMER = { id: 'c-1', first_name: 'Chidi', last_name: 'Okeke', phone: null, store_id: 'store-a', outstanding_balance: 0 };

function Till({ method, customerId }: { method?: PaymentMethod; customerId?: string | null }) {
  const [open, setOpen] = useState(true);
  return (
    <>
      <button type="button" onClick={() => setOpen(true)}>
        Charge
      </button>
      <Checkout open={open} method={method ?? 'cash'} customerId={customerId ?? null} onClose={() => setOpen(false)} />
    </>
  );
}

async function openTill(opts: { core?: Partial<FakeState>; checkout?: Partial<FakeCheckout>; method?: PaymentMethod; customerId?: string | null } = {}) {
  const core = installFakeCore({ signedIn: ADA.id, ...opts.core });
  const co = installCheckout(core, { cart: structuredClone(CART), customers: [structuredClone(CUSTOMER)], ...opts.checkout });
  renderInRoot(<Till method={opts.method} customerId={opts.customerId} />);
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
    await user.click(amountField());
    await user.keyboard('4000');
    expect(amountField().value).toBe('4000');
    expect(await within(dialog).findByText('₦250.00 short')).toBeTruthy();
    expect(within(dialog).queryByText('Change:')).toBeNull();

    await user.click(within(dialog).getByRole('button', { name: 'Pay Exact (₦4,250.00)' }));
    expect(amountField().value).toBe('4250');
    await waitFor(() => expect(within(dialog).queryByText('₦250.00 short')).toBeNull());

    await user.clear(amountField());
    await waitFor(() => expect(amountField().value).toBe('4250'));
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
