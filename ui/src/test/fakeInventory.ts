// A small model of the inventory commands for the inventory screens' tests,
// laid over a FakeCore with `override`: products with their derived figures
// as rows, categories, the store's units, movements and the overview. It
// answers in the shapes of inventory/README.md; rules it does not model
// (search ranking, FEFO, the overview's sums) are given as data by the test.
// Categories and units follow the core exactly (names folded, shown by the
// store's upper-case setting, the same refusals): contract/ replays them.
type Json = Record<string, unknown>;

/** What this model needs of the FakeCore it is laid over (test helpers do not import one another). */
interface CoreToExtend {
  state: { stores: Json[]; activeStoreId: string | null };
  override: (command: string, handler: (args: Json) => unknown) => void;
}

function coreError(message: string, code: string, field?: string): Error & { code: string } {
  return Object.assign(new Error(message), { code }, field !== undefined ? { field } : {});
}

export interface FakeProduct {
  id: string;
  name: string;
  display_name: string;
  category_id: string | null;
  category_name: string | null;
  category_display_name: string;
  selling_price: number;
  reorder_level: number;
  base_unit: string;
  bulk_unit: string | null;
  units_per_bulk: number;
  stock_quantity: number | null;
  cost_price: number | null;
  last_bought_price: number | null;
  status: string;
  is_active: number;
  [key: string]: unknown;
}

export interface FakeInventory {
  products: FakeProduct[];
  categories: Array<{ id: string; name: string; display_name: string }>;
  customUnits: string[];
  builtInUnits: string[];
  movements: Json[];
  blockers: Record<string, { stockOnHand: number; openPurchaseOrders: number }>;
  canSeeCost: boolean;
  canSeeStock: boolean;
  editable: { product: boolean; category: boolean; sellingPrice: boolean; reorderLevel: boolean; stock: boolean };
  mayDelete: boolean;
  overview: Json;
  batches: Record<string, Json>;
}

const titleCase = (name: string) => name.replace(/(^|\s)([a-z])/g, (_m, space: string, c: string) => space + c.toUpperCase());

/** The built-in units every store offers. */
export const BUILT_IN_UNITS = [
  'Ampoule', 'Bag', 'Bottle', 'Box', 'Bundle', 'Can', 'Caplet', 'Capsule', 'Card', 'Carton', 'Crate', 'Cup', 'Dozen', 'Drum',
  'Jar', 'Metre', 'Pack', 'Piece', 'Roll', 'Sachet', 'Set', 'Spoonful', 'Tablet', 'Tin', 'Tray', 'Tube', 'Vial',
];

/** A catalogue row with the figures a test gives and neutral defaults for the rest. */
export function fakeProduct(id: string, name: string, extra: Partial<FakeProduct> = {}): FakeProduct {
  return {
    id,
    name: name.trim().toLowerCase(),
    display_name: titleCase(name.trim().toLowerCase()),
    generic_name: null,
    category_id: null,
    category_name: null,
    category_display_name: 'Uncategorized',
    manufacturer: null,
    strength: null,
    dosage_form: null,
    nafdac_number: null,
    barcode: null,
    selling_price: 100,
    reorder_level: 10,
    base_unit: 'Tablet',
    bulk_unit: null,
    units_per_bulk: 1,
    is_active: 1,
    show_online: 1,
    requires_prescription: 0,
    is_controlled: 0,
    stock_quantity: 20,
    cost_price: 60,
    last_bought_price: 65,
    next_expiry: null,
    next_expiry_batch_number: null,
    last_audited: null,
    status: 'active',
    ...extra,
  };
}

/** The products table's columns as a new row holds them when the form leaves them out. */
const NEW_PRODUCT_COLUMNS = {
  _deleted: 0, _synced: 0, _synced_at: null, _version: 1, barcode: null, base_unit: 'Unit', bulk_unit: null,
  contraindications: null, deleted_at: null, description: null, dosage_form: null, generic_name: null, indications: null,
  is_active: 1, is_controlled: 0, last_audited: null, manufacturer: null, markup_percentage: 0, nafdac_number: null,
  next_expiry: null, next_expiry_batch_number: null, pack_size: null, reorder_level: 10, requires_prescription: 0,
  selling_price: 0, show_online: 1, side_effects: null, storage_conditions: null, strength: null, unit_of_measure: null,
  units_per_bulk: 1,
};

const SORT_KEYS: Record<string, (p: FakeProduct) => string | number> = {
  name: (p) => p.name,
  selling_price: (p) => p.selling_price,
  stock_quantity: (p) => p.stock_quantity ?? 0,
  reorder_level: (p) => p.reorder_level,
  created_at: (p) => String(p.created_at ?? ''),
};

export function installInventory(core: CoreToExtend, initial: Partial<FakeInventory> = {}): FakeInventory {
  const inv: FakeInventory = {
    products: [],
    categories: [],
    customUnits: [],
    builtInUnits: BUILT_IN_UNITS,
    movements: [],
    blockers: {},
    canSeeCost: true,
    canSeeStock: true,
    editable: { product: true, category: true, sellingPrice: true, reorderLevel: true, stock: true },
    mayDelete: true,
    overview: {},
    batches: {},
    ...initial,
  };
  let nextId = 1;
  const uppercase = () => {
    const store = core.state.stores.find((x) => x.id === core.state.activeStoreId);
    return store?.uppercase_display_enabled !== 0;
  };
  const shown = (name: string) => (uppercase() ? name.toUpperCase() : titleCase(name));
  const find = (id: unknown) => {
    const p = inv.products.find((x) => x.id === id);
    if (p === undefined) throw coreError('Product not found', 'not_found');
    return p;
  };
  const categoryNamed = (name: string) => {
    const clean = name.trim().toLowerCase();
    if (clean === '') return null;
    let category = inv.categories.find((c) => c.name === clean);
    if (category === undefined) {
      category = { id: `cat-${nextId++}`, name: clean, display_name: shown(clean) };
      inv.categories.push(category);
    }
    return category;
  };
  const setCategory = (p: FakeProduct, name: string | null) => {
    const category = name === null ? null : categoryNamed(name);
    p.category_id = category?.id ?? null;
    p.category_name = category?.name ?? null;
    p.category_display_name = category?.display_name ?? 'Uncategorized';
  };
  // The core's number rules: whole-number fields say so even for text, and
  // units per bulk starts at one.
  const NUMBER_RULES: Record<string, { label: string; whole: boolean; minimum: number; below: string }> = {
    selling_price: { label: 'Selling price', whole: false, minimum: 0, below: 'cannot be negative' },
    markup_percentage: { label: 'Markup percentage', whole: false, minimum: 0, below: 'cannot be negative' },
    reorder_level: { label: 'Reorder level', whole: true, minimum: 0, below: 'cannot be negative' },
    units_per_bulk: { label: 'Units per bulk', whole: true, minimum: 1, below: 'must be at least 1' },
  };
  const checkNumber = (value: unknown, field: string) => {
    const rule = NUMBER_RULES[field]!;
    if (typeof value !== 'number' || !Number.isFinite(value))
      throw coreError(`${rule.label} ${rule.whole ? 'must be a whole number' : 'must be a number'}`, 'invalid_argument', field);
    if (rule.whole && !Number.isInteger(value)) throw coreError(`${rule.label} must be a whole number`, 'invalid_argument', field);
    if (value < rule.minimum) throw coreError(`${rule.label} ${rule.below}`, 'invalid_argument', field);
  };

  const handlers: Record<string, (args: Json) => unknown> = {
    'inventory.getCatalogPage': (args) => {
      const search = String(args.search ?? '').toLowerCase();
      let rows = inv.products.filter(
        (p) =>
          (search === '' || p.name.includes(search)) &&
          (args.categoryId === undefined || p.category_id === args.categoryId) &&
          (args.status === undefined || p.status === args.status),
      );
      const key = SORT_KEYS[String(args.sort ?? 'created_at')] ?? SORT_KEYS.created_at!;
      rows = [...rows].sort((a, b) => (key(a) < key(b) ? -1 : key(a) > key(b) ? 1 : 0));
      if (args.direction === 'desc') rows.reverse();
      const offset = Number(args.offset ?? 0);
      const limit = Number(args.limit ?? 50);
      const hide = (p: FakeProduct) => ({
        ...p,
        owed_units: p.owed_units ?? 0,
        cost_price: inv.canSeeCost ? p.cost_price : null,
        last_bought_price: inv.canSeeCost ? p.last_bought_price : null,
        stock_quantity: inv.canSeeStock ? p.stock_quantity : null,
      });
      return {
        rows: rows.slice(offset, offset + limit).map(hide),
        total: rows.length,
        offset,
        limit,
        canSeeCost: inv.canSeeCost,
        canSeeStock: inv.canSeeStock,
        sortable: ['name', 'category', 'cost_price', 'selling_price', 'stock_quantity', 'reorder_level', 'created_at'].filter(
          (key) => (key !== 'cost_price' || inv.canSeeCost) && (key !== 'stock_quantity' || inv.canSeeStock),
        ),
        statusCounts: { stock_owed: 0 },
        editable: inv.editable,
      };
    },
    'inventory.quickEditProduct': (args) => {
      const p = find(args.productId);
      if ('sellingPrice' in args) checkNumber(args.sellingPrice, 'selling_price');
      if ('reorderLevel' in args) checkNumber(args.reorderLevel, 'reorder_level');
      if ('sellingPrice' in args) p.selling_price = args.sellingPrice as number;
      if ('reorderLevel' in args) p.reorder_level = args.reorderLevel as number;
      if ('categoryName' in args) setCategory(p, String(args.categoryName));
      return { success: true, categoryId: p.category_id };
    },
    'inventory.recordQuickStockCount': (args) => {
      const p = find(args.productId);
      const counted = args.countedQuantity;
      if (typeof counted !== 'number' || !Number.isInteger(counted) || counted < 0)
        throw coreError('Counted quantity must be a whole number of 0 or more', 'invalid_argument', 'countedQuantity');
      // A count that matches the stock records nothing.
      if (p.stock_quantity === counted) return { auditId: null, stockQuantity: counted };
      p.stock_quantity = counted;
      // The count's batch carries the average cost, nothing when none was known.
      p.cost_price ??= 0;
      p.last_audited = new Date().toISOString();
      p.status = counted <= 0 ? 'out_of_stock' : counted <= p.reorder_level ? 'low_stock' : 'active';
      return { auditId: `audit-${nextId++}`, stockQuantity: counted };
    },
    'inventory.createProduct': (args) => {
      const data = (args.data ?? {}) as Json;
      const name = String(data.name ?? '').trim();
      for (const field of Object.keys(NUMBER_RULES)) if (field in data) checkNumber(data[field], field);
      if (name === '') throw coreError('Please enter a name', 'invalid_argument', 'name');
      const id = `p-${nextId++}`;
      const now = new Date().toISOString();
      // A new product as the core stores it: every column, no batches yet.
      const p: FakeProduct = {
        ...NEW_PRODUCT_COLUMNS,
        ...(data as Partial<FakeProduct>),
        id,
        name: name.toLowerCase(),
        display_name: shown(name.toLowerCase()),
        store_id: core.state.activeStoreId,
        created_at: now,
        updated_at: now,
        category_id: null,
        category_name: null,
        category_display_name: 'Uncategorized',
        stock_quantity: 0,
        cost_price: null,
        last_bought_price: 0,
        status: 'out_of_stock',
      };
      setCategory(p, typeof data.category_id === 'string' ? data.category_id : null);
      inv.products.unshift(p);
      return { id };
    },
    'inventory.updateProduct': (args) => {
      const p = find(args.productId);
      Object.assign(p, args.data as Json);
      return { success: true };
    },
    'inventory.getProductDetails': (args) => ({
      product: find(args.productId),
      editable: { product: inv.editable.product, delete: inv.mayDelete },
    }),
    'inventory.getProductCreator': () => ({ createdAt: '2026-01-05T09:30:00.000Z', userName: 'Ngozi Eze' }),
    'inventory.getStockBatchesForProductDetails': (args) => ({
      rows: [],
      canSeeQuantities: true,
      canSeeCost: true,
      canEditCost: true,
      ...(inv.batches[String(args.productId)] ?? {}),
    }),
    'inventory.getProductDeletionBlockers': (args) => inv.blockers[String(args.productId)] ?? { stockOnHand: 0, openPurchaseOrders: 0 },
    'inventory.deleteProduct': (args) => {
      const b = inv.blockers[String(args.productId)];
      if (b !== undefined && b.stockOnHand > 0)
        throw coreError(`This product still has ${b.stockOnHand} in stock. Clear or write off the stock before deleting it.`, 'conflict');
      inv.products = inv.products.filter((p) => p.id !== args.productId);
      return { success: true };
    },
    'inventory.getCategoryList': () => ({
      rows: [...inv.categories]
        .sort((a, b) => (a.name < b.name ? -1 : a.name > b.name ? 1 : a.id < b.id ? -1 : 1))
        .map((c) => ({ id: c.id, name: c.name, display_name: shown(c.name), productCount: inv.products.filter((p) => p.category_id === c.id).length })),
    }),
    'inventory.getCategorySuggestions': () => ({ names: ['Analgesics', 'Antibiotics'] }),
    'inventory.createCategory': (args) => {
      const name = String(args.name ?? '').trim();
      if (name === '') throw coreError('Please enter a category name', 'invalid_argument', 'name');
      if (inv.categories.some((c) => c.name === name.toLowerCase())) throw coreError(`A category named "${name}" already exists`, 'conflict', 'name');
      return { id: categoryNamed(name)!.id };
    },
    'inventory.renameCategory': (args) => {
      const name = String(args.name ?? '').trim();
      if (name === '') throw coreError('Please enter a category name', 'invalid_argument', 'name');
      const c = inv.categories.find((x) => x.id === args.categoryId);
      if (c === undefined) throw coreError('Category not found', 'not_found');
      if (inv.categories.some((x) => x !== c && x.name === name.toLowerCase())) throw coreError(`A category named "${name}" already exists`, 'conflict', 'name');
      c.name = name.toLowerCase();
      c.display_name = shown(c.name);
      return { success: true };
    },
    'inventory.deleteCategory': (args) => {
      if (!inv.categories.some((c) => c.id === args.categoryId)) throw coreError('Category not found', 'not_found');
      inv.categories = inv.categories.filter((c) => c.id !== args.categoryId);
      for (const p of inv.products) if (p.category_id === args.categoryId) p.category_display_name = 'Uncategorized';
      return { success: true };
    },
    'inventory.getUnitOptions': () => {
      const seen = new Set<string>();
      const units = [...inv.customUnits, ...inv.builtInUnits].filter((u) => !seen.has(u.toLowerCase()) && seen.add(u.toLowerCase()));
      return { units, customUnits: [...inv.customUnits], builtInUnits: [...inv.builtInUnits] };
    },
    'inventory.addCustomUnit': (args) => {
      const name = String(args.name ?? '').trim();
      if (name === '') throw coreError('Please enter a unit name', 'invalid_argument', 'name');
      const exists = [...inv.customUnits, ...inv.builtInUnits].some((u) => u.toLowerCase() === name.toLowerCase());
      if (!exists) inv.customUnits.push(name);
      return { added: !exists, customUnits: [...inv.customUnits] };
    },
    'inventory.removeCustomUnit': (args) => {
      const key = String(args.name ?? '').trim().toLowerCase();
      inv.customUnits = inv.customUnits.filter((u) => u.toLowerCase() !== key);
      return { customUnits: [...inv.customUnits] };
    },
    'inventory.getFormSuggestions': () => ({
      products: [],
      generics: ['Paracetamol'],
      strengths: ['500mg'],
      categories: [],
      dosageForms: ['Tablet'],
      manufacturers: ['Emzor'],
      units: inv.builtInUnits,
    }),
    'inventory.getMovementTypes': () => ({
      filterTypes: [
        { value: 'all', label: 'All types' },
        { value: 'sale', label: 'Sales' },
        { value: 'adjustment', label: 'Adjustments' },
      ],
    }),
    'inventory.listMovements': (args) => {
      let rows = inv.movements.filter(
        (m) => (args.productId === undefined || m.product_id === args.productId) && (args.type === undefined || m.display_type === args.type),
      );
      const offset = Number(args.offset ?? 0);
      const limit = Number(args.limit ?? 100);
      const filtered = args.search !== undefined || args.type !== undefined;
      const ranged = args.from !== undefined || args.to !== undefined;
      rows = rows.filter((m) => filtered || ranged || m.recent !== false);
      return { rows: rows.slice(offset, offset + limit), total: rows.length, offset, limit, window: ranged ? 'range' : filtered ? 'all' : 'last30' };
    },
    'inventory.getInventoryOverview': () => inv.overview,
  };
  for (const [name, handler] of Object.entries(handlers)) core.override(name, handler);
  return inv;
}
