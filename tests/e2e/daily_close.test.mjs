// Reports → Daily Close in the real UI against the real core: a manager sees
// the day's sales by method and account with the profit cards, and the CSV
// export downloads the core's text with an awkward account name quoted.
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import { after, before, describe, it } from 'node:test';
import { cliOn, launchBrowser, openPage, seedStoreAndUser, signInSeeded, startServer } from './harness.mjs';

let browser;
let server;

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
});

after(async () => {
  await browser?.close();
  await server?.stop();
});

describe('the daily close', () => {
  it('shows the day and exports its CSV', async () => {
    const { page, context, problems } = await openPage(browser);
    await signInSeeded(page, server, '2468');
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
    await context.close();
  });
});
