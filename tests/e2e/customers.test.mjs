// The customers screen in the real UI against the real core: a customer who
// owes on two credit sales is found through the core's search, pays part of
// the debt through the payment form, and the balance and each sale's paid
// state the core wrote are read back from the database; the tabs read the
// core's overview and loyalty tiers; an edit refused on its field changes
// nothing, and the accepted one keeps the medical fields; ?action=add opens
// the add form. axe checks every screen and dialog on the way.
import assert from 'node:assert/strict';
import { after, before, describe, it } from 'node:test';
import { checkA11y } from './axe.mjs';
import { cliOn, launchBrowser, openPage, seedStoreAndUser, signInSeeded, startServer } from './harness.mjs';

let server;
let browser;
let session;

const sql = (text, params = []) => cliOn(server, 'sql', text, JSON.stringify(params));
const rows = sql;

before(async () => {
  server = await startServer();
  seedStoreAndUser(server, { role: 'manager', pin: '2468' });
  sql('UPDATE stores SET currency = ? WHERE id = ?', ['NGN', 'store-e2e']);
  sql(
    "INSERT INTO customers (id, first_name, last_name, phone, store_id, outstanding_balance) VALUES " +
      "('c-amaka', 'Amaka', 'Eze', '0805 222', 'store-e2e', 1500), ('c-chidi', 'Chidi', 'Okeke', '0803 111', 'store-e2e', 0)",
  );
  sql("UPDATE customers SET allergies = 'penicillin', loyalty_points = 120 WHERE id = 'c-chidi'");
  sql(
    "INSERT INTO sales (id, transaction_number, customer_id, subtotal, total_amount, amount_paid, payment_method, " +
      "payment_status, store_id, created_at, transaction_date) VALUES " +
      "('s-old', 'TXN-OLD', 'c-amaka', 1000, 1000, 0, 'credit', 'pending', 'store-e2e', '2026-01-01T10:00:00.000Z', '2026-01-01T10:00:00.000Z'), " +
      "('s-new', 'TXN-NEW', 'c-amaka', 500, 500, 0, 'credit', 'pending', 'store-e2e', '2026-02-01T10:00:00.000Z', '2026-02-01T10:00:00.000Z')",
  );
  browser = await launchBrowser();
  session = await openPage(browser);
  await signInSeeded(session.page, server, '2468');
});

after(async () => {
  await session?.context.close();
  await browser?.close();
  await server?.stop();
});

describe('customers', () => {
  it('finds a customer with a typo, records a payment and settles the oldest sale first', async () => {
    const { page } = session;
    await page.goto(`${server.base}/customers?tab=directory`);
    await page.getByRole('heading', { level: 1, name: 'Customer Management' }).waitFor();
    await page.getByText('₦1,500.00 outstanding across 1 customer').waitFor();
    await checkA11y(page, 'the customer directory');

    await page.getByLabel('Search customers by name, email, or phone').fill('amaks');
    await page.getByRole('button', { name: 'Chidi Okeke' }).waitFor({ state: 'detached' });
    await page.getByRole('button', { name: 'Amaka Eze' }).click();
    const panel = page.getByRole('complementary', { name: 'Customer details' });
    await panel.getByText('Outstanding balance').waitFor();
    await checkA11y(page, 'the customer detail panel');

    await panel.getByRole('button', { name: 'Record Payment' }).click();
    const form = page.getByRole('dialog', { name: 'Record Payment' });
    await form.getByText('Log a debt payment for Amaka Eze. Outstanding balance: ₦1,500.00.').waitFor();
    await checkA11y(page, 'the payment form');
    const amount = form.getByLabel('Amount *');
    await amount.fill('1600');
    await form.getByRole('button', { name: 'Record Payment' }).click();
    await form.getByText('Payment cannot exceed the outstanding balance of ₦1,500.00.').waitFor();
    await checkA11y(page, 'the payment form refusing an amount');
    await amount.fill('1200');
    await form.getByRole('button', { name: 'Record Payment' }).click();
    await page.getByText('Payment recorded successfully').waitFor();
    await panel.getByText('₦300.00').waitFor();

    assert.deepEqual(rows("SELECT outstanding_balance FROM customers WHERE id = 'c-amaka'"), [{ outstanding_balance: 300 }]);
    assert.deepEqual(rows('SELECT id, amount_paid, payment_status FROM sales ORDER BY created_at'), [
      { id: 's-old', amount_paid: 1000, payment_status: 'completed' },
      { id: 's-new', amount_paid: 200, payment_status: 'partial' },
    ]);
    assert.deepEqual(rows('SELECT amount, payment_method FROM customer_payments'), [{ amount: 1200, payment_method: 'cash' }]);
  });

  it('opens on the overview the core counted and shows the loyalty tiers', async () => {
    const { page } = session;
    await page.goto(`${server.base}/customers`);
    const members = page.getByRole('region', { name: 'Loyalty Members' });
    await members.waitFor();
    assert.match(await members.textContent(), /^Loyalty Members1with loyalty points$/);
    assert.match(await page.getByRole('region', { name: 'Total Points' }).textContent(), /120/);
    await page.getByText('Engagement (Last 30 Days)').waitFor();
    await checkA11y(page, 'the customers overview');

    await page.getByRole('tab', { name: 'Loyalty Program' }).click();
    const platinum = page.getByRole('article', { name: 'Platinum' });
    await platinum.getByText('3x Points').waitFor();
    await page.getByText('₦1,000 Discount').waitFor();
    assert.match(page.url(), /\/customers\?tab=loyalty$/);
    await checkA11y(page, 'the loyalty program tab');
  });

  it('refuses an edit without a first name beside the field, then saves one that keeps the medical fields', async () => {
    const { page } = session;
    await page.goto(`${server.base}/customers?tab=directory`);
    await page.getByRole('button', { name: 'Chidi Okeke' }).click();
    const panel = page.getByRole('complementary', { name: 'Customer details' });
    await panel.getByRole('region', { name: 'Points history' }).getByText('120 pts unexpired').waitFor();
    await panel.getByRole('button', { name: 'Edit Profile' }).click();
    const form = page.getByRole('dialog', { name: 'Edit Customer' });
    const first = form.getByLabel('First Name *');
    await first.fill('');
    await form.getByRole('button', { name: 'Save Changes' }).click();
    await form.getByText("Please enter the customer's first name").waitFor();
    assert.equal(await first.getAttribute('aria-invalid'), 'true');
    await checkA11y(page, 'the edit form refusing a blank first name');
    assert.deepEqual(rows("SELECT first_name FROM customers WHERE id = 'c-chidi'"), [{ first_name: 'Chidi' }]);

    await first.fill('Chidera');
    await form.getByLabel('Phone Number').fill('0809 333');
    await form.getByRole('button', { name: 'Save Changes' }).click();
    await page.getByText('Customer updated successfully').waitFor();
    await panel.getByRole('heading', { name: 'Chidera Okeke' }).waitFor();
    assert.deepEqual(rows("SELECT first_name, phone, allergies FROM customers WHERE id = 'c-chidi'"), [
      { first_name: 'Chidera', phone: '0809 333', allergies: 'penicillin' },
    ]);

    await panel.getByRole('button', { name: 'View History' }).click();
    await page.getByText('Showing history for Chidera Okeke').waitFor();
    await page.getByText('No transactions found').waitFor();
    await checkA11y(page, 'the activity tab for one customer');
  });

  it('opens the add form from ?action=add and takes the action out of the address', async () => {
    const { page } = session;
    await page.goto(`${server.base}/customers?tab=directory&action=add`);
    const form = page.getByRole('dialog', { name: 'Add New Customer' });
    await form.getByLabel('Allergies (Optional)').waitFor();
    assert.match(page.url(), /\/customers\?tab=directory$/);
    await checkA11y(page, 'the add form');
  });
});
