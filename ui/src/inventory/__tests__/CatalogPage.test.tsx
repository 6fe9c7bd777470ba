import { screen, waitFor, within } from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import { describe, expect, it } from 'vitest';
import { installFakeCore, OWNER } from '../../test/fakeCore';
import { fakeProduct, installInventory, type FakeInventory } from '../../test/fakeInventory';
import { renderedPath, renderRoute } from '../../test/renderRoute';
import { typedNumber } from '../catalog/CatalogPage';

const notices = () => within(screen.getByRole('region', { name: 'Notifications' }));

function open(path: string, initial: Partial<FakeInventory> = {}) {
  const core = installFakeCore({ signedIn: OWNER.id });
  const inv = installInventory(core, initial);
  renderRoute(path);
  return { core, inv, user: userEvent.setup() };
}

const many = (n: number) =>
  Array.from({ length: n }, (_, i) => fakeProduct(`p${i}`, `product ${String(i).padStart(3, '0')}`, { created_at: `2026-01-01T00:00:${String(i % 60).padStart(2, '0')}Z` }));

describe('catalogue', () => {
  it('sends the first page as the Catalog tab is pressed and draws that answer without asking again', async () => {
    const { core, user } = open('/inventory/overview', { products: many(3) });
    await user.click(await screen.findByRole('link', { name: 'Catalog' }));
    const table = await screen.findByRole('table', { name: 'Products' });
    expect(within(table).getAllByRole('row')).toHaveLength(4);
    // A prefetch under another key than the page's would show as a second call.
    expect(core.calls('inventory.getCatalogPage')).toEqual([{ sort: 'created_at', direction: 'desc', offset: 0, limit: 50 }]);
  });

  it('asks the core for one page at a time and flips to the next page by offset', async () => {
    const { core, user } = open('/inventory/catalog', { products: many(120) });
    const table = await screen.findByRole('table', { name: 'Products' }, { timeout: 5000 });
    // Only the page the core answered is drawn, never the whole list.
    expect(within(table).getAllByRole('row')).toHaveLength(51);
    expect(screen.getByText(/Page 1 of 3 · 120 products/)).toBeTruthy();
    await user.click(screen.getByRole('button', { name: 'Next' }));
    await screen.findByText(/Page 2 of 3/);
    expect(core.calls('inventory.getCatalogPage').at(-1)).toMatchObject({ offset: 50, limit: 50 });
    // A new filter starts again at the first page, and empty filters are not sent.
    await user.selectOptions(screen.getByLabelText('Status'), 'low_stock');
    await waitFor(() => expect(core.calls('inventory.getCatalogPage').at(-1)).toEqual({ sort: 'created_at', direction: 'desc', offset: 0, limit: 50, status: 'low_stock' }));
    // Drawing three full pages of rows in jsdom takes seconds on a busy machine.
  }, 20000);

  it('sorts by a column the core lists as sortable, and hides cost columns the user may not see', async () => {
    const { core, user } = open('/inventory/catalog', { products: many(3), canSeeCost: false });
    await screen.findByRole('table', { name: 'Products' });
    expect(screen.queryByRole('columnheader', { name: /Avg Cost/ })).toBeNull();
    expect(screen.queryByText(/^Last:/)).toBeNull();
    await user.click(screen.getByRole('button', { name: 'S. Price' }));
    await waitFor(() => expect(core.calls('inventory.getCatalogPage').at(-1)).toMatchObject({ sort: 'selling_price', direction: 'asc' }));
    await user.click(screen.getByRole('button', { name: /S\. Price/ }));
    await waitFor(() => expect(core.calls('inventory.getCatalogPage').at(-1)).toMatchObject({ sort: 'selling_price', direction: 'desc' }));
    expect(screen.getByRole('columnheader', { name: /S\. Price/ }).getAttribute('aria-sort')).toBe('descending');
  });

  it('takes status, action and productId from the address once and removes them', async () => {
    const { core } = open('/inventory/catalog?status=out_of_stock&action=add&productId=p1', { products: many(3) });
    expect(await screen.findByRole('heading', { name: 'Add New Product' })).toBeTruthy();
    expect(await screen.findByRole('heading', { name: 'Product 001' })).toBeTruthy();
    await waitFor(() => expect(renderedPath()).toBe('/inventory/catalog'));
    expect(core.calls('inventory.getCatalogPage')[0]).toMatchObject({ status: 'out_of_stock' });
  });

  it('records a stock quick edit as a one-item count and redraws the row', async () => {
    const { core, user } = open('/inventory/catalog', { products: [fakeProduct('p1', 'amoxil', { stock_quantity: 4 })] });
    await user.click(await screen.findByRole('button', { name: 'Stock of Amoxil: 4 Tablets. Edit' }));
    const input = screen.getByRole('textbox', { name: 'Stock of Amoxil' });
    await user.clear(input);
    await user.type(input, '12{Enter}');
    expect(await screen.findByRole('button', { name: 'Stock of Amoxil: 12 Tablets. Edit' })).toBeTruthy();
    expect(core.calls('inventory.recordQuickStockCount')).toEqual([{ productId: 'p1', countedQuantity: 12 }]);
  });

  it.each([
    // A value the core refuses says why; the input stays open with what was typed.
    ['a refused value', { code: 'invalid_argument', message: 'Reorder level must be a whole number' }, 'Reorder level must be a whole number'],
    ['a failure of the database', { code: 'internal', message: 'disk I/O error' }, 'Failed to update reorder level. Please try again.'],
  ])('shows %s of a quick edit and keeps the input', async (_case, error, shown) => {
    const { core, user } = open('/inventory/catalog', { products: [fakeProduct('p1', 'amoxil')] });
    core.override('inventory.quickEditProduct', () => {
      throw Object.assign(new Error(error.message), { code: error.code });
    });
    await user.click(await screen.findByRole('button', { name: 'Reorder level of Amoxil: 10. Edit' }));
    const input = screen.getByRole('textbox', { name: 'Reorder level of Amoxil' });
    await user.clear(input);
    await user.type(input, '2.5{Enter}');
    expect(await notices().findByText(shown)).toBeTruthy();
    expect((screen.getByRole('textbox', { name: 'Reorder level of Amoxil' }) as HTMLInputElement).value).toBe('2.5');
    expect(core.calls('inventory.quickEditProduct')).toEqual([{ productId: 'p1', reorderLevel: 2.5 }]);
  });

  it('offers no edit the core does not grant', async () => {
    const { user } = open('/inventory/catalog', {
      products: [fakeProduct('p1', 'amoxil')],
      editable: { product: false, category: false, sellingPrice: false, reorderLevel: true, stock: false },
      mayDelete: false,
    });
    await screen.findByRole('table', { name: 'Products' });
    expect(screen.queryByRole('button', { name: 'Add Product' })).toBeNull();
    expect(screen.queryByRole('button', { name: /^Selling price of Amoxil/ })).toBeNull();
    expect(screen.queryByRole('button', { name: /^Stock of Amoxil/ })).toBeNull();
    expect(screen.queryByRole('button', { name: /^Category of Amoxil/ })).toBeNull();
    expect(screen.getByRole('button', { name: /^Reorder level of Amoxil/ })).toBeTruthy();
    // Nor an edit or a delete of the product in its panel.
    await user.click(screen.getByRole('button', { name: 'Amoxil' }));
    const panel = await screen.findByRole('dialog', { name: 'Amoxil' });
    expect(within(panel).queryByRole('button', { name: 'Edit Product' })).toBeNull();
    expect(within(panel).queryByRole('button', { name: 'Delete' })).toBeNull();
  });

  it.each([
    ['an empty store', '', 'Get started by adding products to your catalog.'],
    ['a search that matches nothing', 'zzz', 'Try adjusting your search or filters'],
  ])('says how to go on for %s', async (_case, search, text) => {
    const { user } = open('/inventory/catalog', { products: search === '' ? [] : many(2) });
    if (search !== '') {
      await screen.findByRole('table', { name: 'Products' });
      await user.type(screen.getByRole('searchbox'), search);
    }
    expect(await screen.findByText('No products found')).toBeTruthy();
    expect(await screen.findByText(text)).toBeTruthy();
  });

  it('shows a failure of the local database with a way to try again', async () => {
    const core = installFakeCore({ signedIn: OWNER.id });
    core.override('inventory.getCatalogPage', () => {
      throw Object.assign(new Error('database is locked'), { code: 'unavailable' });
    });
    renderRoute('/inventory/catalog');
    expect(await screen.findByText("Couldn't load the catalog on this device")).toBeTruthy();
    // The database answers again.
    installInventory(core, { products: many(1) });
    await userEvent.click(screen.getByRole('button', { name: 'Retry' }));
    expect(await screen.findByRole('table', { name: 'Products' })).toBeTruthy();
  });
});

describe('typedNumber', () => {
  it.each([
    ['12', 12],
    [' 7.5 ', 7.5],
    ['', ''],
    ['12abc', '12abc'],
  ])('reads %j as %j', (text, value) => {
    expect(typedNumber(text)).toBe(value);
  });
});
