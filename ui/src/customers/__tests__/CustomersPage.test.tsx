import { screen, waitFor, within } from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import { describe, expect, it } from 'vitest';
import { installCustomers } from '../../test/fakeCustomers';
import { installFakeCore, OWNER } from '../../test/fakeCore';
import { installPos } from '../../test/fakePos';
import { renderedPath, renderRoute } from '../../test/renderRoute';
import { debtSummary, itemsText, tabOf } from '../CustomersPage';

const notices = () => within(screen.getByRole('region', { name: 'Notifications' }));

const directoryRow = (id: string, name: string, extra: Record<string, unknown> = {}) => ({
  id, name, firstName: name, lastName: '', email: '', phone: '0803', address: '', joinDate: '2026-01-01', tier: 'Bronze',
  points: 0, totalSpent: 0, lastVisit: '', visitCount: 0, birthday: null, status: 'active', ...extra,
});

function installAmaka(balance: number, points = 0) {
  const core = installFakeCore({ signedIn: OWNER.id });
  const pos = installPos(core, {
    customers: [{ id: 'c1', first_name: 'Amaka', last_name: '', phone: '0803', loyalty_points: points, outstanding_balance: balance }],
  });
  const model = installCustomers(core, pos.customers, [directoryRow('c1', 'Amaka', { points })]);
  return { core, model };
}

async function openOwing(balance: number, points = 0) {
  const { core, model } = installAmaka(balance, points);
  renderRoute('/customers?tab=directory');
  await userEvent.setup().click(await screen.findByRole('button', { name: 'Amaka' }, { timeout: 5000 }));
  return { core, model, user: userEvent.setup() };
}

const panel = () => screen.getByRole('complementary', { name: 'Customer details' });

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

describe('customers tabs', () => {
  it('opens on the overview, and the address carries the tab the user picks', async () => {
    const { model } = installAmaka(0, 120);
    model.engagement = { retentionRate: 33.333, avgVisits: 1.25, avgTransactionValue: 2500 };
    renderRoute('/customers');
    const members = await screen.findByRole('region', { name: 'Loyalty Members' }, { timeout: 5000 });
    expect(members.textContent).toBe('Loyalty Members1with loyalty points');
    expect(screen.getByRole('region', { name: 'Avg Points / Member' }).textContent).toContain('120');
    expect(screen.getByText('Bronze').parentElement!.textContent).toContain('100%');
    expect(screen.getByText('Repeat Purchase Rate').nextElementSibling!.textContent).toBe('33.3%');
    expect(screen.getByText('Avg Visits/Customer').nextElementSibling!.textContent).toBe('1.3');
    expect(screen.getByRole('tab', { name: 'Overview' }).getAttribute('aria-selected')).toBe('true');

    const user = userEvent.setup();
    await user.click(screen.getByRole('tab', { name: 'Loyalty Program' }));
    expect(renderedPath()).toBe('/customers?tab=loyalty');
    const platinum = await screen.findByRole('article', { name: 'Platinum' });
    expect(within(platinum).getByText('3x Points')).toBeTruthy();
    expect(within(platinum).getByText('Personal specialist')).toBeTruthy();
    expect(platinum.textContent).toMatch(/Min\. spend: ₦500,000\.00/);
    expect(await screen.findByText('₦1,000 Discount')).toBeTruthy();
    expect(screen.getByText('900 points')).toBeTruthy();
  });

  it.each([
    [null, 'overview'],
    ['directory', 'directory'],
    ['loyalty', 'loyalty'],
    ['nonsense', 'overview'],
  ])('tab %s in the address shows %s', (given, shown) => expect(tabOf(given)).toBe(shown));

  it('opens the add form from ?action=add and takes the action out of the address', async () => {
    installAmaka(0);
    renderRoute('/customers?tab=directory&action=add');
    const form = await screen.findByRole('dialog', { name: 'Add New Customer' }, { timeout: 5000 });
    expect(within(form).getByLabelText('Allergies (Optional)')).toBeTruthy();
    await waitFor(() => expect(renderedPath()).toBe('/customers?tab=directory'));
  });

  it('edits a customer: a refused field shows its message beside it, and only the contact fields are sent', async () => {
    const { core, model, user } = await openOwing(0);
    await user.click(within(panel()).getByRole('button', { name: 'Edit Profile' }));
    const form = await screen.findByRole('dialog', { name: 'Edit Customer' });
    expect(within(form).queryByLabelText(/Allerg/)).toBeNull();
    const first = within(form).getByLabelText('First Name *') as HTMLInputElement;
    expect(first.value).toBe('Amaka');
    await user.clear(first);
    await user.click(within(form).getByRole('button', { name: 'Save Changes' }));
    expect((await within(form).findByRole('alert')).textContent).toBe("Please enter the customer's first name");
    expect(first.getAttribute('aria-invalid')).toBe('true');
    expect(first.getAttribute('aria-describedby')).toBe(within(form).getByRole('alert').id);
    expect(model.customers[0]!.first_name).toBe('Amaka');
    expect(notices().queryByText('Failed to update customer')).toBeNull();

    await user.type(first, 'Amara');
    expect(within(form).queryByRole('alert')).toBeNull();
    await user.type(within(form).getByLabelText('Phone Number'), '9');
    await user.click(within(form).getByRole('button', { name: 'Save Changes' }));
    expect(await notices().findByText('Customer updated successfully')).toBeTruthy();
    expect(core.calls('customers.updateCustomer').at(-1)).toEqual({
      customerId: 'c1',
      fields: { firstName: 'Amara', lastName: '', email: '', phone: '08039', address: '', dateOfBirth: '' },
    });
    await waitFor(() => expect(screen.queryByRole('dialog', { name: 'Edit Customer' })).toBeNull());
    expect(await within(panel()).findByRole('heading', { name: 'Amara' })).toBeTruthy();
  });

  it('lists the last 30 days by default and a customer\'s whole history from View History', async () => {
    const { core, model, user } = await openOwing(0);
    model.transactions = [
      { id: 's1', transaction_number: 'TXN-1', customer_id: 'c1', customer_name: 'Amaka', total_amount: 1500, points_earned: 15,
        transaction_date: '2026-03-01T10:00:00.000Z', item_count: 3, item_names: 'zinc||vitamin c||ors' },
    ];
    await user.click(within(panel()).getByRole('button', { name: 'View History' }));
    expect(renderedPath()).toBe('/customers?tab=activity');
    expect(await screen.findByText('Showing history for Amaka')).toBeTruthy();
    const row = (await screen.findByRole('cell', { name: 'TXN-1' })).closest('tr')!;
    expect(within(row).getByText('★ 15')).toBeTruthy();
    expect(within(row).getByText('zinc, vitamin c +1 more')).toBeTruthy();
    expect(core.calls('customers.getCustomerTransactions').at(-1)).toEqual({ customerId: 'c1' });

    await user.click(screen.getByRole('button', { name: 'Clear' }));
    expect(await screen.findByText(/^Showing last 30 days\. Search, select a date range/)).toBeTruthy();
    await waitFor(() => expect(core.calls('customers.getCustomerTransactions').at(-1)).toEqual({ sinceDays: 30 }));
    await user.type(screen.getByLabelText('From'), '2026-01-01');
    await waitFor(() => expect(core.calls('customers.getCustomerTransactions').at(-1)).toEqual({ from: '2026-01-01' }));
    expect(screen.getByRole('button', { name: 'Clear date range' })).toBeTruthy();
  });

  it('shows the points ledger in the detail panel', async () => {
    const { model } = installAmaka(0, 250);
    model.ledger = [
      { customer_id: 'c1', points: -250, type: 'redeemed', created_at: '2026-02-01T10:00:00.000Z' },
      { customer_id: 'c1', points: 500, type: 'earned', created_at: '2026-01-01T10:00:00.000Z' },
    ];
    model.expiring = { c1: 50 };
    renderRoute('/customers?tab=directory');
    await userEvent.setup().click(await screen.findByRole('button', { name: 'Amaka' }, { timeout: 5000 }));
    const history = await within(panel()).findByRole('region', { name: 'Points history' });
    expect(within(history).getByText('200 pts unexpired')).toBeTruthy();
    expect(within(history).getAllByRole('row').slice(1).map((r) => r.textContent?.replace(/^.*?(Earned|Redeemed)/, '$1'))).toEqual([
      'Earned+500',
      'Redeemed\u2212250',
    ]);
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
