// The sale screen's product search in the real UI against the real core: a
// store of 73 products written with kelvane-cli, typed searches ranked and
// paged by the core, "Did you mean?" for a misspelling, and the
// keyboard-wedge rule: a scanner's burst adds a product, a slow typist's
// digits do not.
import assert from 'node:assert/strict';
import { after, before, describe, it } from 'node:test';
import { cliOn, launchBrowser, openPage, seedStoreAndUser, signInSeeded, startServer } from './harness.mjs';

let server;
let browser;
let session;

const PRODUCTS = [
  ['p-panadol', 'Panadol', 'paracetamol', '6150000000011'],
  ['p-panadol-extra', 'Panadol Extra', 'paracetamol', '6150000000028'],
  ['p-emzor', 'Emzor Paracetamol', 'paracetamol', '6150000000035'],
  ...Array.from({ length: 70 }, (_, i) => [`p-vit-${i}`, `Vitamin C ${String(i + 1).padStart(2, '0')}`, 'ascorbic acid', `61500001${String(i).padStart(5, '0')}`]),
];

before(async () => {
  server = await startServer();
  seedStoreAndUser(server, { role: 'manager', pin: '2468' });
  // The products have no batches; the cart takes them as owed units.
  cliOn(server, 'sql', "UPDATE stores SET allow_sale_without_stock = 1 WHERE id = 'store-e2e'");
  const rows = PRODUCTS.map(() => "(?, ?, ?, ?, 'store-e2e', 500)").join(', ');
  cliOn(server, 'sql', `INSERT INTO products (id, name, generic_name, barcode, store_id, selling_price) VALUES ${rows}`, JSON.stringify(PRODUCTS.flat()));
  browser = await launchBrowser();
  // One signed-in tab for both tests: a second sign-in on the device would meet the lock screen.
  session = await openPage(browser);
  await signInToPos(session.page);
});

after(async () => {
  await session?.context.close();
  await browser?.close();
  await server?.stop();
});

async function signInToPos(page) {
  await signInSeeded(page, server, '2468');
  await page.goto(`${server.base}/pos`);
  await page.getByRole('combobox', { name: 'Search products' }).waitFor();
}

const optionNames = (page) => page.getByRole('option').locator('.product-combobox-name').allTextContents();

describe('the sale screen search box', () => {
  it('shows ranked, paged results, the fuzzy banner, and adds with the keyboard', async () => {
    const { page, problems } = session;
    const box = page.getByRole('combobox', { name: 'Search products' });

    await box.pressSequentially('panadol');
    await page.getByText('Showing 1–2 of 2').waitFor();
    assert.deepEqual((await optionNames(page)).map((n) => n.toLowerCase()), ['panadol', 'panadol extra']);

    // The generic name ranks all three; equal scores are in name order.
    await box.fill('paracetamol');
    await page.getByText('Showing 1–3 of 3').waitFor();
    assert.deepEqual((await optionNames(page)).map((n) => n.toLowerCase()), ['emzor paracetamol', 'panadol', 'panadol extra']);

    await box.fill('vitamin');
    await page.getByText('Showing 1–50 of 70').waitFor();
    await page.getByRole('button', { name: 'Next results' }).click();
    await page.getByText('Showing 51–70 of 70').waitFor();
    assert.equal((await optionNames(page))[0].toLowerCase(), 'vitamin c 51');

    await box.fill('panadl');
    await page.getByText('Did you mean?').waitFor();
    await page.getByText('No exact matches found. Showing closest names.').waitFor();

    // Arrow down to the second result and Enter adds it.
    await box.fill('panadol');
    await page.getByText('Did you mean?').waitFor({ state: 'detached' });
    await box.press('ArrowDown');
    await box.press('ArrowDown');
    await box.press('Enter');
    const added = page.getByRole('list', { name: 'Cart lines' });
    await added.getByText(/panadol extra/i).waitFor();
    assert.equal(await box.inputValue(), '');

    // Enter on typed text looks it up as a code.
    await box.fill('6150000000035');
    await box.press('Enter');
    await page.getByRole('status').getByText(/Scanned: emzor paracetamol/i).waitFor();
    await box.fill('0000');
    await box.press('Enter');
    await page.getByRole('status').getByText('No product found for barcode: 0000').waitFor();
    assert.deepEqual(problems, []);
  });

  it('takes a wedge scanner burst anywhere on the screen and ignores a slow typist', async () => {
    const { page, problems } = session;
    await page.getByRole('heading', { level: 1, name: 'Point of sale' }).click();
    const added = page.getByRole('list', { name: 'Cart lines' });
    const before = await added.getByRole('listitem').count();

    await page.keyboard.type('6150000000011', { delay: 5 });
    await page.keyboard.press('Enter');
    await page.getByRole('status').getByText(/Scanned: panadol$/i).waitFor();
    // The cart's answer follows the lookup's notice.
    await added.getByRole('listitem').nth(before).waitFor();
    assert.equal(await added.getByRole('listitem').count(), before + 1);

    await page.keyboard.type('6150000000028', { delay: 120 });
    await page.keyboard.press('Enter');
    await page.waitForTimeout(300);
    assert.equal(await added.getByRole('listitem').count(), before + 1);
    assert.equal(await page.locator('.pos-scan-notice').textContent(), 'Scanned: Panadol');
    assert.deepEqual(problems, []);
  });
});
