// The inventory screens in the real UI against the real core: a product
// typed with a padded mixed-case name, a bulk unit and a category that does
// not exist yet; its stock set from the catalogue row (a one-item count);
// its detail tabs; the movement in the ledger; the overview's figures, and a
// cashier's overview leading with their own takings of the day.
import assert from 'node:assert/strict';
import { checkA11y } from './axe.mjs';
import { after, before, describe, it } from 'node:test';
import { cliOn, launchBrowser, openPage, seedStoreAndUser, signInSeeded, startServer } from './harness.mjs';

let server;
let browser;

before(async () => {
  server = await startServer();
  seedStoreAndUser(server, { role: 'manager', pin: '2468' });
  browser = await launchBrowser();
});

after(async () => {
  await browser?.close();
  await server?.stop();
});

describe('inventory screens', () => {
  it('create a product, count its stock from the catalogue, and show it in the detail, the ledger and the overview', async () => {
    const { page, context, problems } = await openPage(browser);
    await signInSeeded(page, server, '2468');

    await page.goto(`${server.base}/inventory/catalog?action=add`);
    const form = page.getByRole('dialog', { name: 'Add New Product' });
    await form.waitFor();
    await checkA11y(page, 'the product form');
    await form.getByLabel('Product Name *', { exact: true }).fill('  Amoxil CAPS 500 ');
    await form.getByLabel('Therapeutic Class / Drug Category', { exact: true }).fill('Penicillins');
    await form.getByLabel('Selling Price (₦)', { exact: true }).fill('250');
    await form.getByLabel('Reorder Level (in Units)', { exact: true }).fill('5');
    await form.getByLabel('Bulk Unit (purchasing)', { exact: true }).fill('Carton');
    await form.getByLabel('Contains how many base units?', { exact: true }).fill('20');
    await form.getByText('1 Carton = 20 Units').waitFor();
    await form.getByRole('button', { name: 'Save Product' }).click();
    await page.getByText('Product added successfully').waitFor();
    await form.waitFor({ state: 'detached' });

    // Stored trimmed and folded, shown in the store's upper case, with the category created on the way.
    const stored = cliOn(server, 'sql', 'SELECT p.name, p.bulk_unit, p.units_per_bulk, c.name AS category FROM products p JOIN categories c ON c.id = p.category_id');
    assert.deepEqual(stored, [{ name: 'amoxil caps 500', bulk_unit: 'Carton', units_per_bulk: 20, category: 'penicillins' }]);
    const table = page.getByRole('table', { name: 'Products' });
    const row = table.getByRole('row').filter({ hasText: /amoxil caps 500/i });
    await row.waitFor();
    await row.getByText('PENICILLINS', { exact: true }).waitFor();
    await checkA11y(page, '/inventory/catalog');

    // The stock cell records a one-item count.
    await row.getByRole('button', { name: /^Stock of .*: 0 Units\. Edit$/i }).click();
    const stockInput = row.getByRole('textbox', { name: /^Stock of/i });
    await stockInput.fill('30');
    await stockInput.press('Enter');
    await row.getByRole('button', { name: /^Stock of .*: 30 Units\. Edit$/i }).waitFor();
    const movements = cliOn(server, 'sql', 'SELECT movement_type, quantity, reason FROM stock_movements');
    assert.deepEqual(movements, [{ movement_type: 'adjustment', quantity: 30, reason: 'Quick edit from catalog' }]);

    // The detail panel and its tabs.
    await row.getByRole('button', { name: 'AMOXIL CAPS 500', exact: true }).click();
    const panel = page.getByRole('dialog', { name: 'AMOXIL CAPS 500' });
    await panel.getByText('Current Stock').waitFor();
    await panel.getByText('1 Carton = 20 Units').waitFor();
    await panel.getByRole('tab', { name: 'Batches' }).click();
    await panel.getByText(/^Batch #/).first().waitFor();
    await panel.getByRole('tab', { name: 'History' }).click();
    await panel.getByText(/\+30 units\. Reason: Quick edit from catalog/).waitFor();
    await checkA11y(page, 'the product detail');
    await page.keyboard.press('Escape');
    await panel.waitFor({ state: 'detached' });

    await page.getByRole('link', { name: 'Movements' }).click();
    const ledger = page.getByRole('table', { name: 'Movements' });
    await ledger.getByRole('row').filter({ hasText: /amoxil caps 500/i }).filter({ hasText: '+30' }).waitFor();
    await checkA11y(page, '/inventory/ledger');

    await page.getByRole('link', { name: 'Overview' }).click();
    const cards = page.getByRole('list', { name: 'Stock figures' });
    const products = cards.getByRole('listitem').filter({ hasText: 'Total products' });
    await products.getByText('1', { exact: true }).waitFor();
    await products.getByText('Across 1 categories').waitFor();
    await checkA11y(page, '/inventory/overview');

    // The product form's name box is the shared product search over the real
    // core: a misspelt name finds the product, and a pick fills the form.
    await page.goto(`${server.base}/inventory/catalog?action=add`);
    await form.waitFor();
    const nameBox = form.getByRole('combobox', { name: 'Product Name *' });
    await nameBox.pressSequentially('amoxl');
    const found = form.getByRole('listbox', { name: 'Catalogue products results' });
    await found.getByRole('option', { name: /amoxil caps 500/i }).waitFor();
    await nameBox.press('ArrowDown');
    await nameBox.press('Enter');
    await found.waitFor({ state: 'detached' });
    assert.match(await nameBox.inputValue(), /^amoxil caps 500$/i);
    assert.match(await form.getByLabel('Therapeutic Class / Drug Category', { exact: true }).inputValue(), /^penicillins$/i);
    await form.getByRole('button', { name: 'Cancel' }).click();
    await form.waitFor({ state: 'detached' });

    assert.deepEqual(problems, []);
    await context.close();
  });

  it("leads a cashier's overview with their own sales of the day, net of refunds", async () => {
    // A store of its own: the first test's manager is still signed in to the other core.
    const till = await startServer();
    try {
      seedStoreAndUser(till, { role: 'sales_staff', pin: '1357' });
      const now = new Date().toISOString();
      const sale = (id, user, total) =>
        cliOn(
          till,
          'sql',
          'INSERT INTO sales (id, transaction_number, subtotal, total_amount, user_id, store_id, created_at) VALUES (?, ?, ?, ?, ?, ?, ?)',
          JSON.stringify([id, `T-${id}`, total, total, user, 'store-e2e', now]),
        );
      sale('s-ada-1', 'user-ada', 1500);
      sale('s-ada-2', 'user-ada', 400);
      sale('s-other-1', 'user-other', 9000);
      cliOn(till, 'sql', "INSERT INTO returns (id, sale_id, user_id, total_refunded, store_id) VALUES ('r-1', 's-ada-1', 'user-ada', 200, 'store-e2e')");

      const { page, context, problems } = await openPage(browser);
      await page.goto(till.url);
      await page.getByRole('heading', { level: 1, name: 'Sign In' }).waitFor();
      await page.getByLabel('Username or Email').pressSequentially('ada');
      await page.getByLabel('PIN', { exact: true }).pressSequentially('1357');
      await page.getByRole('button', { name: 'Authorize Entry' }).click();
      await page.getByRole('heading', { level: 1, name: 'Sign In' }).waitFor({ state: 'detached' });
      await page.goto(`${till.base}/inventory/overview`);
      const cards = page.getByRole('list', { name: 'Stock figures' });
      const mine = cards.getByRole('listitem').filter({ hasText: 'My sales today' });
      await mine.getByText('₦1,700.00', { exact: true }).waitFor();
      await mine.getByText('Net of refunds').waitFor();
      assert.equal(await cards.getByText('Total stock value').count(), 0);
      assert.deepEqual(problems, []);
      await context.close();
    } finally {
      await till.stop();
    }
  });
});
