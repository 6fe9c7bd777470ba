import { screen, waitFor, within } from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import { describe, expect, it } from 'vitest';
import { BOLA, installFakeCore, OWNER } from '../../test/fakeCore';
import { fakeProduct, installInventory, type FakeInventory } from '../../test/fakeInventory';
import { renderRoute } from '../../test/renderRoute';

function open(path: string, initial: Partial<FakeInventory> = {}, signedIn = OWNER.id) {
  const core = installFakeCore({ signedIn });
  const inv = installInventory(core, initial);
  renderRoute(path);
  return { core, inv, user: userEvent.setup() };
}

const movement = (id: string, extra: Record<string, unknown> = {}) => ({
  id, product_id: 'p1', product_name: 'amoxil', quantity: -2, movement_type: 'sale', display_type: 'sale', type_label: 'sale', tone: 'green',
  reference_type: 'sale', reference_id: 'S-1', reason: 'Customer sale', performer_name: 'Ada Obi', status: null, created_at: '2026-01-10T10:00:00Z', ...extra,
});

const OVERVIEW = {
  cards: {
    stockValue: 12500, stockValueChangePercent: -4.25, stockValueChangeLabel: '-4.3% from last month', totalProducts: 3, categories: 2,
    categoriesLabel: 'Across 2 categories', lowStock: 1, expiringSoon: 2, expiryWarningDays: 60, expiringSoonLabel: 'Within 60 days',
  },
  needsAttention: {
    rows: Array.from({ length: 5 }, (_, i) => ({ kind: 'product', id: `p${i}`, productId: `p${i}`, title: `Item ${i}`, text: 'Out of stock · Missing out on sales', action: 'Reorder' })),
    total: 7,
    countLabel: '(5 of 7)',
  },
  fastMovers: { rows: [{ product_id: 'p1', product_name: 'amoxil', display_name: 'Amoxil', units: 14, revenue: 4200, previous_units: 0, change_percent: 100 }] },
  canSeeQuantities: true,
};

describe('movements', () => {
  it('says when it keeps to the last 30 days, and a search or type looks through all history', async () => {
    const { core, user } = open('/inventory/ledger', { movements: [movement('m1'), movement('m2', { recent: false, reference_id: 'S-OLD' })] });
    expect(await screen.findByText('Showing last 30 days. Search or select a date range to look further back.')).toBeTruthy();
    expect(screen.getByText('Sale S-1')).toBeTruthy();
    expect(screen.queryByText('Sale S-OLD')).toBeNull();
    await user.selectOptions(screen.getByLabelText('Type'), 'sale');
    expect(await screen.findByText('Sale S-OLD')).toBeTruthy();
    expect(core.calls('inventory.listMovements').at(-1)).toEqual({ offset: 0, limit: 100, type: 'sale' });
    expect(screen.queryByText(/Showing last 30 days/)).toBeNull();
  });

  it('opens a read-only detail leading to the product', async () => {
    const { user } = open('/inventory/ledger', { movements: [movement('m1')], products: [fakeProduct('p1', 'amoxil')] });
    await user.click(await screen.findByRole('button', { name: /Jan 10, 2026/ }));
    const dialog = screen.getByRole('dialog', { name: 'Movement detail' });
    expect(within(dialog).getByText('Customer sale · S-1')).toBeTruthy();
    await user.click(within(dialog).getByRole('link', { name: 'View product in Catalog →' }));
    expect(await screen.findByRole('dialog', { name: 'Amoxil' })).toBeTruthy();
  });

  it('shows the overview to a user without the ledger permission', async () => {
    const { core } = open('/inventory/ledger', { overview: OVERVIEW }, BOLA.id);
    expect(await screen.findByRole('heading', { level: 1, name: 'Inventory Overview' })).toBeTruthy();
    expect(core.calls('inventory.listMovements')).toEqual([]);
    expect(screen.queryByRole('link', { name: 'Movements' })).toBeNull();
  });
});

describe('overview', () => {
  it('draws the cards, the attention rows with their count and the fast movers', async () => {
    open('/inventory', { overview: OVERVIEW });
    const cards = await screen.findByRole('list', { name: 'Stock figures' });
    expect(within(cards).getByText('₦12,500.00')).toBeTruthy();
    expect(within(cards).getByText('-4.3% from last month')).toBeTruthy();
    expect(within(cards).getByText('Across 2 categories')).toBeTruthy();
    expect(within(cards).getByText('Within 60 days')).toBeTruthy();
    expect(screen.getByRole('heading', { name: /Needs attention/ }).textContent).toBe('Needs attention (5 of 7)');
    expect(screen.getAllByRole('link', { name: 'Reorder' })).toHaveLength(5);
    expect(screen.getByRole('link', { name: 'View all' }).getAttribute('href')).toBe('/inventory/catalog?status=low_stock');
    expect(screen.getByText('Amoxil')).toBeTruthy();
    expect(screen.getByText('+100.0%')).toBeTruthy();
  });

  it('leads a cashier\'s cards with their own takings of their local day instead of the stock value', async () => {
    const { core } = open('/inventory/overview', { mySales: { value: 6200, transactions: 3 } }, BOLA.id);
    const cards = await screen.findByRole('list', { name: 'Stock figures' });
    expect(within(cards).getByText('My sales today')).toBeTruthy();
    expect(within(cards).getByText('₦6,200.00')).toBeTruthy();
    expect(within(cards).getByText('Net of refunds')).toBeTruthy();
    expect(within(cards).queryByText('Total stock value')).toBeNull();
    const now = new Date();
    const day = `${now.getFullYear()}-${String(now.getMonth() + 1).padStart(2, '0')}-${String(now.getDate()).padStart(2, '0')}`;
    expect(core.calls('inventory.getInventoryOverview')[0]).toEqual({ date: day });
  });

  it('says when nothing needs attention and nothing sold', async () => {
    open('/inventory/overview', { overview: { ...OVERVIEW, needsAttention: { rows: [], total: 0, countLabel: null }, fastMovers: { rows: [] } } });
    expect(await screen.findByText('All caught up')).toBeTruthy();
    expect(screen.getByText('No sales data found for the last 7 days.')).toBeTruthy();
  });
});

describe('categories and units settings', () => {
  it('deletes an unused category at once and asks before deleting one in use', async () => {
    const categories = [
      { id: 'c1', name: 'antibiotics', display_name: 'ANTIBIOTICS' },
      { id: 'c2', name: 'vitamins', display_name: 'VITAMINS' },
    ];
    const { core, inv, user } = open('/settings/categories', { categories, products: [fakeProduct('p1', 'amoxil', { category_id: 'c1' })] });
    expect(await screen.findByText('1 product')).toBeTruthy();
    await user.click(screen.getByRole('button', { name: 'Delete VITAMINS' }));
    await waitFor(() => expect(inv.categories.map((c) => c.id)).toEqual(['c1']));
    await user.click(screen.getByRole('button', { name: 'Delete ANTIBIOTICS' }));
    const question = screen.getByRole('alertdialog', { name: 'Delete category?' });
    expect(question.textContent).toContain('1 product still use "ANTIBIOTICS". Deleting it won\'t remove or reassign those products');
    await user.click(within(question).getByRole('button', { name: 'Delete anyway' }));
    await waitFor(() => expect(core.calls('inventory.deleteCategory')).toEqual([{ categoryId: 'c2' }, { categoryId: 'c1' }]));
  });

  it('adds a category and shows its refusal beside the field', async () => {
    const { core, user } = open('/settings/categories');
    expect(await screen.findByText('No categories yet')).toBeTruthy();
    await user.click(screen.getByRole('button', { name: 'New Category' }));
    const dialog = screen.getByRole('dialog', { name: 'New Category' });
    await user.click(within(dialog).getByRole('button', { name: 'Add Category' }));
    expect(await within(dialog).findByText('Please enter a category name')).toBeTruthy();
    await user.type(within(dialog).getByLabelText('Category name'), 'Antimalarials{Enter}');
    expect(await screen.findByText('ANTIMALARIALS')).toBeTruthy();
    expect(core.calls('inventory.createCategory').at(-1)).toEqual({ name: 'Antimalarials' });
  });

  it('adds a custom unit, leaves the list alone for one that exists, and removes one', async () => {
    const { inv, user } = open('/settings/product-units', { customUnits: ['Sachet'] });
    const input = await screen.findByPlaceholderText('e.g. Carton, Roll, Sachet');
    await user.type(input, 'carton{Enter}');
    await waitFor(() => expect((input as HTMLInputElement).value).toBe(''));
    expect(inv.customUnits).toEqual(['Sachet']);
    await user.type(input, 'Softgel{Enter}');
    expect(await screen.findByRole('button', { name: 'Remove Softgel' })).toBeTruthy();
    await user.click(screen.getByRole('button', { name: 'Remove Sachet' }));
    await waitFor(() => expect(inv.customUnits).toEqual(['Softgel']));
  });
});
