// The sale screen in the real UI against the real core, on a 1024 × 600
// touch screen and with the keyboard alone: three products found by search,
// by a scanner burst and from the product cards, a quantity changed, a
// percentage discount, and the cart held and recalled with the changed price
// flagged. Every figure checked is the core's.
import assert from 'node:assert/strict';
import { after, before, describe, it } from 'node:test';
import { checkA11y } from './axe.mjs';
import { cliOn, launchBrowser, openPage, seedStoreAndUser, signInSeeded, startServer } from './harness.mjs';

let server;
let browser;

const PRODUCTS = [
  ['p-amox', 'Amoxil 500mg', 1500, '6150000000101', 20],
  ['p-zinc', 'Zinc Tablets', 200, '6150000000202', 30],
  ['p-vitc', 'Vitamin C 1000mg', 850, '6150000000303', 12],
];

before(async () => {
  server = await startServer();
  seedStoreAndUser(server, { role: 'manager', pin: '2468' });
  cliOn(server, 'sql', "UPDATE stores SET vat_percentage = 7.5 WHERE id = 'store-e2e'");
  for (const [id, name, price, barcode, stock] of PRODUCTS) {
    cliOn(
      server,
      'sql',
      "INSERT INTO products (id, name, barcode, store_id, selling_price, created_at) VALUES (?, ?, ?, 'store-e2e', ?, '2026-01-01T00:00:00.000Z')",
      JSON.stringify([id, name, barcode, price]),
    );
    cliOn(
      server,
      'sql',
      "INSERT INTO stock_batches (id, product_id, batch_number, quantity, cost_price, store_id, created_at) VALUES (?, ?, ?, ?, 100, 'store-e2e', '2026-01-01T00:00:00.000Z')",
      JSON.stringify([`${id}-b1`, id, `B-${id}`, stock]),
    );
  }
  browser = await launchBrowser();
});

after(async () => {
  await browser?.close();
  await server?.stop();
});

const focused = (page) => page.evaluate(() => document.activeElement?.getAttribute('aria-label') ?? document.activeElement?.textContent ?? '');

describe('the sale screen', () => {
  it('rings up, discounts, holds and recalls a cart with the keyboard alone at 1024 × 600', async () => {
    const { page, context, problems } = await openPage(browser);
    await page.setViewportSize({ width: 1024, height: 600 });
    await signInSeeded(page, server, '2468');
    await page.goto(`${server.base}/pos`);
    await page.getByRole('heading', { level: 1, name: 'Point of sale' }).waitFor();
    const box = page.getByRole('combobox', { name: 'Search products' });
    // The search field has focus when the screen opens.
    await page.waitForFunction(() => document.activeElement?.getAttribute('role') === 'combobox');
    const cart = page.getByRole('region', { name: 'Current sale' });
    const lines = cart.getByRole('list', { name: 'Cart lines' });

    // 1. Typed search, the highlighted result taken with Enter.
    await page.keyboard.type('amox');
    await page.getByRole('option').first().waitFor();
    await page.keyboard.press('ArrowDown');
    await page.keyboard.press('Enter');
    await lines.getByText('AMOXIL 500MG').waitFor();
    assert.equal(await box.inputValue(), '');

    // 2. A scanner burst while focus is away from any field.
    await page.getByRole('heading', { level: 1, name: 'Point of sale' }).click();
    await page.keyboard.type('6150000000202', { delay: 5 });
    await page.keyboard.press('Enter');
    await lines.getByText('ZINC TABLETS').waitFor();

    // 3. A product card, pressed from the keyboard.
    await page.getByRole('button', { name: /^vitamin c 1000mg/i }).focus();
    await page.keyboard.press('Enter');
    await lines.getByText('VITAMIN C 1000MG').waitFor();
    assert.equal(await lines.getByRole('listitem').count(), 3);

    // A quantity typed and applied with Enter.
    await cart.getByLabel('Quantity of ZINC TABLETS').focus();
    await page.keyboard.press('Control+A');
    await page.keyboard.type('3');
    await page.keyboard.press('Enter');
    // 1,500 + 3 × 200 + 850 = 2,950, VAT 7.5% = 221.25.
    await cart.getByRole('button', { name: 'Charge ₦3,171.25' }).waitFor();

    // A 10% discount: 295 off, VAT on 2,655 = 199.13, total 2,854.13.
    await cart.getByRole('button', { name: '+ Add discount' }).focus();
    await page.keyboard.press('Enter');
    await cart.getByLabel('Discount type').focus();
    await cart.getByLabel('Discount type').selectOption('percentage');
    await cart.getByRole('textbox', { name: 'Discount' }).focus();
    await page.keyboard.press('Control+A');
    await page.keyboard.type('10');
    await page.keyboard.press('Enter');
    await cart.getByRole('button', { name: 'Charge ₦2,854.13' }).waitFor();
    await cart.getByText('-₦295.00').waitFor();

    // The layout holds at 1024 × 600: nothing overflows sideways, and the
    // catalogue and the cart sit side by side with "Charge" reachable.
    assert.equal(await page.evaluate(() => document.documentElement.scrollWidth <= window.innerWidth), true);
    const catalog = await page.getByRole('region', { name: 'Catalog' }).boundingBox();
    const panel = await cart.boundingBox();
    assert.ok(catalog && panel && catalog.x + catalog.width <= panel.x + 1, 'the cart sits beside the catalogue');
    const charge = cart.getByRole('button', { name: /^Charge/ });
    await charge.scrollIntoViewIfNeeded();
    const chargeBox = await charge.boundingBox();
    assert.ok(chargeBox && chargeBox.y + chargeBox.height <= 600 && chargeBox.height >= 40, 'Charge is on screen and touch-sized');
    await checkA11y(page, 'sale screen with a cart');

    // Hold from the keyboard; the cart empties and the count shows.
    await cart.getByRole('button', { name: 'Hold Sale' }).focus();
    await page.keyboard.press('Enter');
    await page.getByText('Transaction held successfully').waitFor();
    await cart.getByText('Cart is empty').waitFor();
    await cart.getByText('1 on hold').waitFor();

    // The price of zinc moves while the sale is parked.
    cliOn(server, 'sql', "UPDATE products SET selling_price = 250 WHERE id = 'p-zinc'");

    await page.getByRole('button', { name: /Held transactions/ }).focus();
    await page.keyboard.press('Enter');
    const dialog = page.getByRole('dialog', { name: 'Held Transactions' });
    await dialog.getByText('Walk-in Customer').waitFor();
    await dialog.getByText('3 Items').waitFor();
    await dialog.getByRole('button', { name: 'Expand line items' }).focus();
    await page.keyboard.press('Enter');
    await dialog.getByText('Line Items (3)').waitFor();
    await checkA11y(page, 'held sales dialog');
    await dialog.getByRole('button', { name: 'Recall' }).focus();
    await page.keyboard.press('Enter');
    await page.getByText('Some product prices have changed since this sale was held and were updated to current pricing.').waitFor();
    await dialog.waitFor({ state: 'detached' });
    // Back as a percentage discount with zinc at its new price: 3,100 − 310 + VAT 209.25.
    await cart.getByText('₦250.00 each').waitFor();
    await cart.getByRole('button', { name: 'Charge ₦2,999.25' }).waitFor();
    assert.equal(await cart.getByLabel('Discount type').inputValue(), 'percentage');

    // Escape asks before the cart is cleared; Escape again keeps it.
    await page.getByRole('heading', { level: 1, name: 'Point of sale' }).click();
    await page.keyboard.press('Escape');
    const ask = page.getByRole('alertdialog', { name: 'Clear Cart?' });
    await ask.waitFor();
    await page.keyboard.press('Escape');
    await ask.waitFor({ state: 'detached' });
    assert.equal(await lines.getByRole('listitem').count(), 3);
    // F1 takes the cashier back to the search field.
    await page.keyboard.press('F1');
    assert.equal(await focused(page), 'Search products');

    // F2 pays cash with a quick-cash amount; the completed sale names its
    // number and change, the cart empties, stock falls and Recent Sales lists it.
    await page.keyboard.press('F2');
    const payment = page.getByRole('dialog', { name: 'Payment' });
    await payment.waitFor();
    const quick = payment.getByRole('group', { name: 'Quick:' }).getByRole('button');
    await quick.first().waitFor();
    const roundUp = quick.filter({ hasNotText: 'Exact' }).first();
    const tendered = Number((await roundUp.textContent()).replace(/[^0-9.]/g, ''));
    await roundUp.focus();
    await page.keyboard.press('Enter');
    await payment.getByRole('button', { name: 'Process Payment' }).focus();
    await page.keyboard.press('Enter');
    const done = page.getByRole('dialog', { name: 'Sale Completed' });
    await done.waitFor();
    const doneText = await done.textContent();
    const number = /Transaction number\s*(\S+?)Total/.exec(doneText)?.[1];
    assert.ok(number, doneText);
    const change = (tendered - 2999.25).toLocaleString('en-US', { minimumFractionDigits: 2, maximumFractionDigits: 2 });
    assert.ok(doneText.includes(`Change₦${change}`), doneText);
    await done.getByRole('button', { name: 'Close' }).focus();
    await page.keyboard.press('Enter');
    await cart.getByText('Cart is empty').waitFor();
    const [{ n: zincLeft }] = cliOn(server, 'sql', "SELECT SUM(quantity) AS n FROM stock_batches WHERE product_id = 'p-zinc'");
    assert.equal(zincLeft, 27);
    await page.getByRole('tab', { name: 'Recent Sales' }).focus();
    await page.keyboard.press('Enter');
    await page.getByText(number).first().waitFor();

    assert.deepEqual(problems, []);
    await context.close();
  });
});
