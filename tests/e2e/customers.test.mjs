// The customers screen in the real UI against the real core: a customer who
// owes on two credit sales is found through the core's search, pays part of
// the debt through the payment form, and the balance and each sale's paid
// state the core wrote are read back from the database. axe checks the
// directory, the detail panel and the payment form.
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
    await page.goto(`${server.base}/customers`);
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
});
