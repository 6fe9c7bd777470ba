// The purchase order screens in the real UI against the real core: a
// standard order for a carton product is saved as a draft, marked as sent,
// received in part with a lot and expiry, then received in full; the list
// and the detail follow the order through its states, each receipt
// becomes its own batch in base units, and the order exports as a PDF.
import assert from 'node:assert/strict';
import { after, before, describe, it } from 'node:test';
import { checkA11y } from './axe.mjs';
import { cliOn, launchBrowser, openPage, seedStoreAndUser, signInSeeded, startServer } from './harness.mjs';

let server;
let browser;

before(async () => {
  server = await startServer();
  seedStoreAndUser(server, { role: 'manager', pin: '2468' });
  cliOn(server, 'call', 'identity.login', JSON.stringify({ identifier: 'ada', secret: '2468' }));
  cliOn(
    server,
    '--store',
    'store-e2e',
    '--user',
    'user-ada',
    'call',
    'inventory.createProduct',
    JSON.stringify({ data: { name: 'Amoxil Caps', selling_price: 250, reorder_level: 5, base_unit: 'Capsule', bulk_unit: 'Carton', units_per_bulk: 12 } }),
  );
  browser = await launchBrowser();
});

after(async () => {
  await browser?.close();
  await server?.stop();
});

describe('purchase order screens', () => {
  it('create an order, receive part of it with lot and expiry, then the rest', async () => {
    const { page, problems } = await openPage(browser);
    await signInSeeded(page, server, '2468');

    await page.goto(`${server.base}/procurement/new`);
    await page.getByRole('heading', { name: 'Create Purchase Order' }).waitFor();
    await page.getByLabel('Order Type').selectOption('standard');
    await page.getByRole('combobox', { name: 'Search item by name, SKU or barcode' }).pressSequentially('amox');
    await page.getByRole('option', { name: /amoxil caps/i }).click();
    const lines = page.getByRole('table', { name: 'Order lines' });
    await lines.getByLabel(/^Quantity of/).fill('2');
    await lines.getByLabel(/^Unit Cost of/).fill('1200');
    // The total is the core's: 2 cartons at 1 200.
    await page.getByText('₦2,400.00').first().waitFor();
    await checkA11y(page, '/procurement/new');
    await page.getByRole('button', { name: 'Save as Draft' }).click();
    await page.getByText('Purchase order saved as draft').waitFor();

    const detail = page.getByRole('region', { name: 'Order details' });
    await detail.getByText('Draft', { exact: true }).first().waitFor();
    await checkA11y(page, '/procurement');
    await detail.getByRole('button', { name: 'Mark as Sent' }).click();
    await page.getByText('Order marked as sent!').waitFor();

    await detail.getByRole('button', { name: 'Receive Goods' }).click();
    let dialog = page.getByRole('dialog', { name: 'Receive Goods' });
    await dialog.getByLabel('Qty Received (in Cartons)').fill('1');
    await dialog.getByLabel('Lot / Batch No. (Optional)').fill('LOT-A');
    await dialog.getByLabel('Expiry Date (Optional)').fill('2030-06-01');
    await checkA11y(page, 'the receive screen');
    await dialog.getByRole('button', { name: 'Confirm & Receive' }).click();
    await page.getByText('Partial receipt recorded, the outstanding balance is still open.').waitFor();
    await detail.getByText('Partially Received', { exact: true }).first().waitFor();
    await detail.getByText('(1 received)').waitFor();

    await detail.getByRole('button', { name: 'Receive Balance' }).click();
    dialog = page.getByRole('dialog', { name: 'Receive Goods' });
    // The balance is preset to what is still outstanding.
    assert.equal(await dialog.getByLabel('Qty Received (in Cartons)').inputValue(), '1');
    await dialog.getByLabel('Lot / Batch No. (Optional)').fill('LOT-B');
    await dialog.getByLabel('Expiry Date (Optional)').fill('2031-01-01');
    await dialog.getByRole('button', { name: 'Confirm & Receive' }).click();
    await page.getByText('Order received and stock updated!').waitFor();
    await detail.getByRole('button', { name: 'Completed' }).waitFor();
    assert.equal(await detail.getByRole('button', { name: 'Edit Order' }).count(), 0);

    // The PDF library loads only now, and the file is named after the order.
    const number = await detail.getByRole('heading', { level: 2 }).textContent();
    const [download] = await Promise.all([page.waitForEvent('download'), detail.getByRole('button', { name: 'Download PDF' }).click()]);
    assert.equal(download.suggestedFilename(), `${number}.pdf`);
    await page.getByText('PO downloaded successfully').waitFor();

    const chip = page.getByRole('button', { name: 'Received', exact: true });
    await chip.click();
    await page.getByRole('table', { name: 'Purchase orders' }).getByText('Received', { exact: true }).waitFor();

    const batches = cliOn(server, 'sql', 'SELECT batch_number, expiry_date, quantity FROM stock_batches ORDER BY batch_number');
    assert.deepEqual(batches, [
      { batch_number: 'LOT-A', expiry_date: '2030-06-01', quantity: 12 },
      { batch_number: 'LOT-B', expiry_date: '2031-01-01', quantity: 12 },
    ]);
    const [order] = cliOn(server, 'sql', 'SELECT status, total_amount FROM purchase_orders');
    assert.deepEqual(order, { status: 'received', total_amount: 2400 });
    assert.deepEqual(problems, []);
  });
});
