// Reports → Daily Close in the real UI against the real core: a manager sees
// the day's sales by method and account with the profit cards, and the CSV
// export downloads the core's text with an awkward account name quoted; the
// cards open the day's sales and refunds as the core lists them, and a sale
// opens its details. axe checks the screen and each dialog.
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import { after, before, describe, it } from 'node:test';
import { checkA11y } from './axe.mjs';
import { cliOn, launchBrowser, openPage, seedStoreAndUser, signInSeeded, startServer } from './harness.mjs';

let browser;
let server;
let session;

before(async () => {
  browser = await launchBrowser();
  server = await startServer();
  seedStoreAndUser(server, { role: 'manager', pin: '2468' });
  const sql = (text, params = []) => cliOn(server, 'sql', text, JSON.stringify(params));
  const now = new Date().toISOString();
  sql("INSERT INTO payment_accounts (id, store_id, name, account_type) VALUES ('acc-a', 'store-e2e', ?, 'pos_terminal')", [
    'Bank "A", Lagos',
  ]);
  const sale = (id, method, total, details) =>
    sql(
      'INSERT INTO sales (id, transaction_number, subtotal, total_amount, payment_method, payment_details, ' +
        "transaction_date, store_id, created_at) VALUES (?, ?, ?, ?, ?, ?, ?, 'store-e2e', ?)",
      [id, `T-${id}`, total, total, method, details, now, now],
    );
  sale('s1', 'cash', 1500, '{}');
  sale('s2', 'card', 2500, '{"accountId":"acc-a"}');
  sql("INSERT INTO products (id, name, store_id) VALUES ('p-zinc', 'zinc tablets', 'store-e2e')");
  sql(
    'INSERT INTO sale_items (id, sale_id, product_id, quantity, unit_price, total_price, store_id) ' +
      "VALUES ('si-1', 's1', 'p-zinc', 3, 500, 1500, 'store-e2e')",
  );
  session = await openPage(browser);
  await signInSeeded(session.page, server, '2468');
});

after(async () => {
  await session?.context.close();
  await browser?.close();
  await server?.stop();
});

describe('the daily close', () => {
  it('shows the day and exports its CSV', async () => {
    const { page, problems } = session;
    await page.goto(`${server.base}/reports`);
    const total = page.getByRole('button', { name: /Total Sales/ });
    await total.waitFor();
    assert.match(await total.textContent(), /4,000\.00/);
    assert.match(await page.getByRole('button', { name: /^Cash Expected/ }).textContent(), /1,500\.00/);
    await page.getByRole('button', { name: /Profit before expenses \(Est\.\)/ }).waitFor();
    await page.getByText('↳ Bank "A", Lagos').waitFor();

    const [download] = await Promise.all([page.waitForEvent('download'), page.getByRole('button', { name: 'Export CSV' }).click()]);
    assert.match(download.suggestedFilename(), /^Daily_Close_Report_\d{4}-\d{2}-\d{2}\.csv$/);
    const csv = readFileSync(await download.path(), 'utf8');
    assert.ok(csv.startsWith('Daily Close Report\nGenerated: '), csv);
    assert.ok(csv.includes('Total Net Sales,4000\n'), csv);
    assert.ok(csv.includes('"  - Bank ""A"", Lagos",2500\n'), csv);
    assert.deepEqual(problems, []);
  });

  it('lists the sales behind a card and the refunds of the day, and a sale opens its details', async () => {
    const { page, problems } = session;
    await page.goto(`${server.base}/reports`);
    await page.getByRole('button', { name: /Total Sales/ }).click();
    const sales = page.getByRole('dialog', { name: /^Sales on / });
    const receipts = sales.getByRole('button', { name: /^T-s/ });
    await sales.getByRole('button', { name: 'T-s2' }).waitFor();
    assert.deepEqual(await receipts.allTextContents(), ['T-s1', 'T-s2']);
    await checkA11y(page, 'the sales of the day');

    await sales.getByLabel('Payment Method').selectOption('card');
    await sales.getByRole('button', { name: 'T-s1' }).waitFor({ state: 'detached' });
    assert.deepEqual(await receipts.allTextContents(), ['T-s2']);
    await sales.getByLabel('Payment Method').selectOption('all');
    await sales.getByLabel('Search receipt or item...').fill('ZINC');
    await sales.getByRole('button', { name: 'T-s2' }).waitFor({ state: 'detached' });
    assert.deepEqual(await receipts.allTextContents(), ['T-s1']);
    await sales.getByLabel('Search receipt or item...').fill('no such thing');
    await sales.getByText('No sales found').waitFor();

    await sales.getByLabel('Search receipt or item...').fill('');
    await sales.getByRole('button', { name: 'T-s1' }).click();
    const details = page.getByRole('dialog', { name: 'Transaction Details' });
    await details.getByText('zinc tablets', { exact: false }).waitFor();
    await checkA11y(page, 'a sale opened from the day list');
    await page.keyboard.press('Escape');
    await details.waitFor({ state: 'detached' });
    await page.keyboard.press('Escape');
    await sales.waitFor({ state: 'detached' });

    await page.getByRole('button', { name: /Total Refunds/ }).click();
    const refunds = page.getByRole('dialog', { name: /^Refunds on / });
    await refunds.getByText('No refunds found').waitFor();
    await checkA11y(page, 'the refunds of the day');
    assert.deepEqual(problems, []);
  });
});
