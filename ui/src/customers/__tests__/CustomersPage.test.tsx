import { screen, waitFor, within } from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import { describe, expect, it } from 'vitest';
import { installCustomers } from '../../test/fakeCustomers';
import { installFakeCore, OWNER } from '../../test/fakeCore';
import { installPos } from '../../test/fakePos';
import { renderRoute } from '../../test/renderRoute';
import { debtSummary, itemsText } from '../CustomersPage';

const notices = () => within(screen.getByRole('region', { name: 'Notifications' }));

const directoryRow = (id: string, name: string, extra: Record<string, unknown> = {}) => ({
  id, name, firstName: name, lastName: '', email: '', phone: '0803', address: '', joinDate: '2026-01-01', tier: 'Bronze',
  points: 0, totalSpent: 0, lastVisit: '', visitCount: 0, birthday: null, status: 'active', ...extra,
});

async function openOwing(balance: number) {
  const core = installFakeCore({ signedIn: OWNER.id });
  const pos = installPos(core, {
    customers: [{ id: 'c1', first_name: 'Amaka', last_name: '', phone: '0803', loyalty_points: 0, outstanding_balance: balance }],
  });
  const model = installCustomers(core, pos.customers, [directoryRow('c1', 'Amaka')]);
  renderRoute('/customers');
  await userEvent.setup().click(await screen.findByRole('button', { name: 'Amaka' }, { timeout: 5000 }));
  return { core, model, user: userEvent.setup() };
}

describe('customers screen', () => {
  it('records a payment and shows the balance the core answers', async () => {
    const { core, model, user } = await openOwing(1500);
    const panel = screen.getByRole('complementary', { name: 'Customer details' });
    await user.click(within(panel).getByRole('button', { name: 'Record Payment' }));
    const form = await screen.findByRole('dialog', { name: 'Record Payment' });
    expect(form.textContent).toContain('Log a debt payment for Amaka. Outstanding balance:');
    const amount = within(form).getByLabelText('Amount *') as HTMLInputElement;
    expect(amount.value).toBe('1500');

    // Above the balance: refused on the form, nothing sent.
    await user.clear(amount);
    await user.type(amount, '1600');
    await user.click(within(form).getByRole('button', { name: 'Record Payment' }));
    expect((await within(form).findByRole('alert')).textContent).toMatch(/^Payment cannot exceed the outstanding balance of .*1,500\.00\.$/);
    // Not a number above 0: nothing happens at all.
    await user.clear(amount);
    await user.type(amount, 'abc');
    await user.click(within(form).getByRole('button', { name: 'Record Payment' }));
    expect(core.calls('customers.recordCustomerPayment')).toEqual([]);

    await user.clear(amount);
    await user.type(amount, '1200');
    await user.selectOptions(within(form).getByLabelText('Payment Method'), 'card');
    await user.click(within(form).getByRole('button', { name: 'Record Payment' }));
    expect(await notices().findByText('Payment recorded successfully')).toBeTruthy();
    expect(core.calls('customers.recordCustomerPayment')).toEqual([{ customerId: 'c1', amount: 1200, method: 'card', notes: '' }]);
    expect(model.customers[0]!.outstanding_balance).toBe(300);
    await waitFor(() => expect(screen.getByRole('complementary', { name: 'Customer details' }).textContent).toMatch(/300\.00/));
  });

  it('refuses to delete a customer who owes, with only OK', async () => {
    const { user } = await openOwing(50);
    await user.click(screen.getByRole('button', { name: 'Delete customer' }));
    const dialog = await screen.findByRole('alertdialog', { name: "Can't Delete Customer" });
    expect(dialog.textContent).toContain('Settle or write off their balance before deleting');
    expect(within(dialog).getAllByRole('button').map((b) => b.textContent)).toEqual(['OK']);
  });

  it('shows the add form with the medical fields and the detail panel without them', async () => {
    const { user } = await openOwing(0);
    const panel = screen.getByRole('complementary', { name: 'Customer details' });
    expect(within(panel).queryByText(/Allerg/)).toBeNull();
    expect(within(panel).queryByRole('button', { name: 'Record Payment' })).toBeNull();
    await user.click(screen.getAllByRole('button', { name: 'Add Customer' })[0]!);
    const form = await screen.findByRole('dialog', { name: 'Add New Customer' });
    expect(within(form).getByLabelText('Allergies (Optional)')).toBeTruthy();
    expect(within(form).getByLabelText('Pre-existing Conditions (Optional)')).toBeTruthy();
  });
});

describe('directory texts', () => {
  it.each([
    ['₦1,500.00', 1, '₦1,500.00 outstanding across 1 customer'],
    ['₦2.00', 3, '₦2.00 outstanding across 3 customers'],
  ])('debt summary of %s over %i', (total, n, text) => expect(debtSummary(total, n)).toBe(text));

  it.each([
    ['a||b||c||d', 4, 'a, b +2 more'],
    ['a', 1, 'a'],
    [null, 3, '3 item(s)'],
  ])('items of %s', (names, count, text) => expect(itemsText(names, count)).toBe(text));
});
