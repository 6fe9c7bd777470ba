import { screen, waitFor, within } from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import { describe, expect, it } from 'vitest';
import { installFakeCore, OWNER } from '../../test/fakeCore';
import { fakeProduct, installInventory, type FakeInventory } from '../../test/fakeInventory';
import { renderRoute } from '../../test/renderRoute';
import { missingDetailsText, productData } from '../product-form/AddProductDialog';

const notices = () => within(screen.getByRole('region', { name: 'Notifications' }));

async function openForm(initial: Partial<FakeInventory> = {}) {
  const core = installFakeCore({ signedIn: OWNER.id });
  const inv = installInventory(core, initial);
  renderRoute('/inventory/catalog?action=add');
  // The first render of a file loads the whole page root, which is slow on a busy machine.
  const dialog = await screen.findByRole('dialog', { name: 'Add New Product' }, { timeout: 5000 });
  return { core, inv, dialog, user: userEvent.setup() };
}

describe('product form', () => {
  it('asks for a name before anything is sent', async () => {
    const { core, user } = await openForm();
    await user.click(screen.getByRole('button', { name: 'Save Product' }));
    const question = await screen.findByRole('alertdialog', { name: 'Validation Error' });
    expect(within(question).getByText('Please enter a name')).toBeTruthy();
    expect(core.calls('inventory.createProduct')).toEqual([]);
  });

  it('creates a product with a new category name and a bulk unit after the missing-details question', async () => {
    const { core, inv, user } = await openForm();
    await user.type(screen.getByLabelText('Product Name *'), '  Amoxil CAPS ');
    await user.type(screen.getByLabelText('Therapeutic Class / Drug Category'), 'Antibiotics');
    // The typed category is offered as a new one, since none matches it.
    expect(screen.getByRole('option', { name: 'Create "Antibiotics"' })).toBeTruthy();
    await user.type(screen.getByLabelText('Bulk Unit (purchasing)'), 'Carton');
    const perBulk = screen.getByLabelText('Contains how many base units?');
    await user.clear(perBulk);
    await user.type(perBulk, '20');
    expect(screen.getByText('1 Carton = 20 Units')).toBeTruthy();
    await user.click(screen.getByRole('button', { name: 'Save Product' }));
    const question = await screen.findByRole('alertdialog', { name: 'Missing details' });
    expect(question.textContent).toContain(
      'Selling Price and Reorder Level are not set. You can add these later, but stock alerts and sales may not work as expected until you do. Continue anyway?',
    );
    await user.click(within(question).getByRole('button', { name: 'Continue Anyway' }));
    expect(await notices().findByText('Product added successfully')).toBeTruthy();
    expect(core.calls('inventory.createProduct')).toEqual([
      {
        data: expect.objectContaining({
          name: '  Amoxil CAPS ',
          category_id: 'Antibiotics',
          bulk_unit: 'Carton',
          units_per_bulk: 20,
          base_unit: 'Unit',
          selling_price: 0,
          reorder_level: 0,
          is_active: 1,
          show_online: 1,
        }),
      },
    ]);
    await waitFor(() => expect(screen.queryByRole('dialog', { name: 'Add New Product' })).toBeNull());
    expect(await screen.findByRole('button', { name: 'AMOXIL CAPS' })).toBeTruthy();
    expect(inv.categories.map((c) => c.name)).toEqual(['antibiotics']);
  });

  it('shows a refused field beside its input, not as a notice, and clears it when the field changes', async () => {
    const { user } = await openForm();
    await user.type(screen.getByLabelText('Product Name *'), 'Amoxil');
    const price = screen.getByLabelText('Selling Price (₦)');
    await user.clear(price);
    await user.type(price, '-5');
    const reorder = screen.getByLabelText('Reorder Level (in Units)');
    await user.clear(reorder);
    await user.type(reorder, '3');
    await user.click(screen.getByRole('button', { name: 'Save Product' }));
    const error = await screen.findByText('Selling price cannot be negative');
    expect(price.getAttribute('aria-invalid')).toBe('true');
    expect(price.getAttribute('aria-describedby')).toBe(error.id);
    expect(notices().queryByText('Selling price cannot be negative')).toBeNull();
    await user.type(price, '0');
    expect(screen.queryByText('Selling price cannot be negative')).toBeNull();
  });

  it('keeps the form open and empty after "Save & Add Another"', async () => {
    const { core, user } = await openForm();
    await user.type(screen.getByLabelText('Product Name *'), 'Amoxil');
    const price = screen.getByLabelText('Selling Price (₦)');
    await user.clear(price);
    await user.type(price, '250');
    const reorder = screen.getByLabelText('Reorder Level (in Units)');
    await user.clear(reorder);
    await user.type(reorder, '5');
    await user.click(screen.getByRole('button', { name: 'Save & Add Another' }));
    await waitFor(() => expect(core.calls('inventory.createProduct')).toHaveLength(1));
    expect(screen.getByRole('dialog', { name: 'Add New Product' })).toBeTruthy();
    await waitFor(() => expect((screen.getByLabelText('Product Name *') as HTMLInputElement).value).toBe(''));
  });

  it('adds a unit that is not offered to the store units and selects it', async () => {
    const { core, inv, user } = await openForm();
    await user.clear(screen.getByLabelText('Base Unit (selling & stock)'));
    await user.type(screen.getByLabelText('Base Unit (selling & stock)'), 'Softgel');
    await user.click(screen.getByRole('option', { name: 'Add "Softgel" as a new unit' }));
    await waitFor(() => expect(inv.customUnits).toEqual(['Softgel']));
    expect(core.calls('inventory.addCustomUnit')).toEqual([{ name: 'Softgel' }]);
    expect((screen.getByLabelText('Base Unit (selling & stock)') as HTMLInputElement).value).toBe('Softgel');
  });

  it('edits an existing product starting from its stored fields', async () => {
    const core = installFakeCore({ signedIn: OWNER.id });
    installInventory(core, { products: [fakeProduct('p1', 'amoxil', { selling_price: 300, reorder_level: 4, bulk_unit: 'Box', units_per_bulk: 10 })] });
    const user = userEvent.setup();
    renderRoute('/inventory/catalog?productId=p1');
    await user.click(await screen.findByRole('button', { name: 'Edit Product' }));
    const dialog = await screen.findByRole('dialog', { name: 'Edit Product' });
    expect(within(dialog).getByText('Update the details for Amoxil. All fields marked with * are required.')).toBeTruthy();
    expect((within(dialog).getByLabelText('Selling Price (₦)') as HTMLInputElement).value).toBe('300');
    await user.click(within(dialog).getByRole('button', { name: 'Update Product' }));
    await waitFor(() => expect(core.calls('inventory.updateProduct')).toHaveLength(1));
    expect(core.calls('inventory.updateProduct')[0]).toMatchObject({ productId: 'p1', data: { selling_price: 300, reorder_level: 4, bulk_unit: 'Box', units_per_bulk: 10 } });
  });
});

describe('what the form sends', () => {
  const form = {
    name: 'x', categoryName: '', strength: '', dosageForm: '', sellingPrice: '0', reorderLevel: '0', barcode: '', genericName: '',
    manufacturer: '', registrationNumber: '', requiresPrescription: false, isControlled: false, showOnline: true, bulkUnit: '',
    unitsPerBulk: '1', baseUnit: 'Unit', isActive: true,
  };

  it.each([
    // Anything unparsable per bulk is one unit; a fraction goes on so the core names the field.
    ['abc', 1],
    ['', 1],
    ['2.5', 2.5],
    ['12', 12],
  ])('units per bulk %j as %j', (typed, sent) => {
    expect(productData({ ...form, unitsPerBulk: typed }).units_per_bulk).toBe(sent);
  });

  it.each([
    [0, 0, 'Selling Price and Reorder Level are not set. You can add these later'],
    [0, 5, 'Selling Price is not set. You can add this later'],
    [10, 0, 'Reorder Level is not set. You can add this later'],
    [10, 5, null],
  ])('price %d and reorder level %d ask %j', (price, reorder, start) => {
    const text = missingDetailsText({ ...productData(form), selling_price: price, reorder_level: reorder });
    if (start === null) expect(text).toBeNull();
    else expect(text?.startsWith(start)).toBe(true);
  });
});

describe('the name field of the product form', () => {
  const sale = (id: string, name: string, extra: Record<string, unknown> = {}) => ({
    id, name, generic_name: '', strength: '', unit_price: 0, stock: 0, reorder_level: 0, cost_price: 0, barcode: '',
    batch_number: '', category_id: '', category_name: '', ...extra,
  });

  // The box is the shared product search: the order and the closest-names
  // fallback are the core's, and a pick fills what the product carries.
  it("lists the core's ranking with its \"Did you mean?\" and fills the form from the picked product", async () => {
    const { core, user } = await openForm();
    core.override('pos.searchProducts', () => ({
      results: [
        sale('p2', 'Amoxil 500', { generic_name: 'Amoxicillin', strength: '500mg', category_name: 'Antibiotics', stock: 3 }),
        sale('p1', 'Amoxil 250', { stock: 40 }),
      ],
      total: 2,
      isFuzzyFallback: true,
    }));
    const box = screen.getByLabelText('Product Name *');
    await user.type(box, 'amoxcil');
    const list = await screen.findByRole('listbox', { name: 'Catalogue products results' });
    expect(within(list).getAllByRole('option').map((o) => o.textContent)).toEqual([
      'Amoxil 500500mgIn stock: 3',
      'Amoxil 250In stock: 40',
    ]);
    expect(screen.getByRole('note').textContent).toBe('Did you mean? No exact matches found. Showing closest names.');
    expect(core.calls('pos.searchProducts').at(-1)).toEqual({ term: 'amoxcil', categoryId: null, offset: 0, limit: 50 });

    await user.click(within(list).getByRole('option', { name: /Amoxil 500/ }));
    expect((box as HTMLInputElement).value).toBe('Amoxil 500');
    await user.click(screen.getByRole('button', { name: 'Additional Details (Optional)' }));
    expect((screen.getByLabelText('Generic Name') as HTMLInputElement).value).toBe('Amoxicillin');
    expect((screen.getByLabelText('Strength / Size') as HTMLInputElement).value).toBe('500mg');
    // The picked name is kept, not searched again.
    await waitFor(() => expect(screen.queryByRole('listbox', { name: 'Catalogue products results' })).toBeNull());
  });
});
