// Checkout in the real UI against the real core, as a cashier meets it: three
// products rung up on /pos, "Charge", a quick-cash amount, Enter to pay, the
// completed sale with its transaction number and change, and the same sale
// found under "Recent Sales" with its lines. The stock the core wrote is read
// back from the database: the sale drew the earlier-expiring batch first.
import assert from 'node:assert/strict';
import { after, before, describe, it } from 'node:test';
import { checkA11y } from './axe.mjs';
import { cliOn, launchBrowser, openPage, seedStoreAndUser, signInSeeded, startServer } from './harness.mjs';

let server;
let browser;
let session;

const PRODUCTS = [
  ['p-amox', 'Amoxil 500mg', 1500],
  ['p-para', 'Paracetamol', 1000],
  ['p-vitc', 'Vitamin C', 250],
];
// Amoxil sits in two batches; the one that expires sooner is sold from first.
const BATCHES = [
  ['b-amox-late', 'p-amox', 10, '2031-06-30'],
  ['b-amox-soon', 'p-amox', 1, '2030-01-31'],
  ['b-para', 'p-para', 20, '2031-01-31'],
  ['b-vitc', 'p-vitc', 20, '2031-01-31'],
];

const sql = (text, params = []) => cliOn(server, 'sql', text, JSON.stringify(params));

before(async () => {
  server = await startServer();
  seedStoreAndUser(server, { role: 'manager', pin: '2468' });
  sql('UPDATE stores SET vat_percentage = 0, currency = ? WHERE id = ?', ['NGN', 'store-e2e']);
  sql(`INSERT INTO products (id, name, store_id, selling_price) VALUES ${PRODUCTS.map(() => "(?, ?, 'store-e2e', ?)").join(', ')}`, PRODUCTS.flat());
  sql(
    `INSERT INTO stock_batches (id, product_id, quantity, expiry_date, store_id) VALUES ${BATCHES.map(() => "(?, ?, ?, ?, 'store-e2e')").join(', ')}`,
    BATCHES.flat(),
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

describe('checkout', () => {
  it('pays a cart in cash with a quick amount, shows the completed sale and finds it in Recent Sales', async () => {
    const { page, problems } = session;
    await page.goto(`${server.base}/pos`);
    const cart = page.getByRole('region', { name: 'Current sale' });
    for (const name of ['Amoxil 500mg', 'Amoxil 500mg', 'Paracetamol', 'Vitamin C']) {
      await page.getByRole('button', { name: new RegExp(`^${name}`, 'i') }).first().click();
    }
    const charge = page.getByRole('button', { name: 'Charge ₦4,250.00' });
    await charge.waitFor();
    await charge.click();

    const dialog = page.getByRole('dialog', { name: 'Payment' });
    await dialog.getByText('Total amount: ₦4,250.00').waitFor();
    const amount = dialog.getByLabel('Amount Paid (Cash)');
    await dialog.getByRole('button', { name: 'Exact (₦4,250.00)' }).waitFor();
    assert.equal(await amount.inputValue(), '4250');
    // The cash amount has focus with its text selected, ready to be typed over.
    assert.equal(await amount.evaluate((el) => el === document.activeElement), true);
    const quick = await dialog.getByRole('group', { name: 'Quick:' }).getByRole('button').allTextContents();
    assert.deepEqual(quick, ['Exact (₦4,250.00)', '₦4,500.00', '₦5,000.00', '₦6,000.00']);

    await dialog.getByRole('button', { name: '₦5,000.00' }).click();
    await dialog.getByText('Change: ₦750.00').waitFor();
    await checkA11y(page, 'the payment dialog');
    await amount.focus();
    await page.keyboard.press('Enter');

    const done = page.getByRole('dialog', { name: 'Sale Completed' });
    await done.waitFor();
    const figures = Object.fromEntries(
      await done.locator('.sale-figure').evaluateAll((rows) => rows.map((r) => [r.querySelector('dt').textContent, r.querySelector('dd').textContent])),
    );
    assert.match(figures['Transaction number'], /^TXN-[0-9A-F]{12}$/);
    assert.equal(figures.Change, '₦750.00');
    assert.equal(figures['Amount paid'], '₦5,000.00');
    await checkA11y(page, 'the completed sale');
    await page.keyboard.press('Escape');
    await done.waitFor({ state: 'detached' });
    await cart.getByText('Cart is empty').waitFor();

    const [row] = sql('SELECT id, transaction_number, amount_paid, change_given FROM sales');
    assert.deepEqual(row, { id: row.id, transaction_number: figures['Transaction number'], amount_paid: 5000, change_given: 750 });
    const stock = Object.fromEntries(sql('SELECT id, quantity FROM stock_batches ORDER BY id').map((b) => [b.id, b.quantity]));
    assert.deepEqual(stock, { 'b-amox-late': 9, 'b-amox-soon': 0, 'b-para': 19, 'b-vitc': 19 });

    await page.getByRole('tab', { name: 'Recent Sales' }).click();
    const today = page.getByRole('region', { name: 'TODAY' });
    const saleRow = today.getByRole('button', { name: new RegExp(`Sale #${figures['Transaction number']} · Walk-in`) });
    await saleRow.waitFor();
    assert.match(await saleRow.textContent(), /4 items · Cash/);
    await checkA11y(page, 'Recent Sales');
    await saleRow.click();
    const details = page.getByRole('dialog', { name: 'Transaction Details' });
    await details.getByRole('cell', { name: 'Paracetamol' }).waitFor();
    const lines = await details.locator('tbody tr td:first-child').allTextContents();
    // Lines written in one instant are listed in id order, not cart order.
    assert.deepEqual(lines.map((t) => t.toLowerCase()).sort(), ['amoxil 500mg', 'paracetamol', 'vitamin c']);
    await checkA11y(page, 'a sale\'s lines');
    await details.getByRole('button', { name: 'Close' }).click();
    assert.deepEqual(problems, []);
  });
});
