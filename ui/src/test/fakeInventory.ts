// A small model of the inventory commands for the inventory screens' tests,
// laid over a FakeCore with `override`: products with their derived figures
// as rows, categories, the store's units, movements and the overview. It
// answers in the shapes of inventory/README.md; rules it does not model
// (search ranking, FEFO, the overview's lists) are given as data by the test.
// Every change is refused without the permission the core asks for, with the
// core's code and message; the in-row edit flags follow the same permissions
// unless a test gives them. Categories, units, the form's checks, new products' rows, a
// quick count's batch and movement, deletion blockers and the overview's
// counts follow the core exactly: contract/ replays them.
type Json = Record<string, unknown>;

/** What this model needs of the FakeCore it is laid over (test helpers do not import one another). */
interface CoreToExtend {
  state: {
    stores: Json[];
    activeStoreId: string | null;
    now?: number;
    signedIn?: string | null;
    users?: Array<{ id: string; first_name: string; last_name: string; role?: string }>;
  };
  override: (command: string, handler: (args: Json) => unknown) => void;
  /** The signed-in user's permission keys, as the core's checks see them. */
  granted: () => string[];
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
  /** Given by a test to show a screen a combination of rights; otherwise derived from the signed-in user's. */
  canSeeCost?: boolean;
  canSeeStock?: boolean;
  /** Given by a test to show a screen a combination of rights; otherwise derived from the signed-in user's. */
  editable?: { product: boolean; category: boolean; sellingPrice: boolean; reorderLevel: boolean; stock: boolean };
  mayDelete?: boolean;
  /** The signed-in cashier's takings of the day, as the till's day figures count them. */
  mySales: { value: number; transactions: number };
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

/** The core's fixed catalogue of movement types and the ledger's filters. */
const MOVEMENT_TYPES = {
  filterTypes: [
    { label: 'All types', value: 'all' },
    { label: 'Sales', value: 'sale' },
    { label: 'Restock', value: 'purchase' },
    { label: 'Returns', value: 'return' },
    { label: 'Damage', value: 'damaged' },
    { label: 'Adjustments', value: 'adjustment' },
    { label: 'Bulk Import', value: 'import' },
    { label: 'Transfers', value: 'transfer' },
  ],
  hiddenTypes: ['sync_reconciliation', 'sync_reconciliation_reversal'],
  referenceTypes: [
    'sale', 'purchase_order', 'return', 'stock_adjustment', 'stock_audit', 'import', 'backorder', 'backorder_settlement', 'oversell', 'stock_transfer',
  ],
  types: [
    { icon: 'money', label: 'sale', sign: '-', tone: 'green', type: 'sale', written: true },
    { icon: 'box', label: 'purchase', sign: '+', tone: 'blue', type: 'purchase', written: true },
    { icon: 'undo', label: 'return', sign: '+', tone: 'purple', type: 'return', written: true },
    { icon: 'shield', label: 'adjustment', sign: '±', tone: 'amber', type: 'adjustment', written: true },
    { icon: 'upload', label: 'Bulk Import', sign: '+', tone: 'indigo', type: 'import', written: true },
    { icon: 'shield', label: 'Stock owed', sign: '+', tone: 'amber', type: 'backorder', written: true },
    { icon: 'shield', label: 'Stock settled', sign: '-', tone: 'amber', type: 'backorder_settlement', written: true },
    { icon: 'arrow-out', label: 'Transfer Out', sign: '-', tone: 'orange', type: 'transfer_out', written: true },
    { icon: 'arrow-in', label: 'Transfer In', sign: '+', tone: 'teal', type: 'transfer_in', written: true },
    { icon: 'box', label: 'restock', sign: '+', tone: 'blue', type: 'restock', written: false },
    { icon: 'warning', label: 'damaged', sign: '-', tone: 'red', type: 'damaged', written: false },
    { icon: 'warning', label: 'damage', sign: '-', tone: 'red', type: 'damage', written: false },
    { icon: 'clock', label: 'expired', sign: '-', tone: 'neutral', type: 'expired', written: false },
    { icon: 'box', label: 'in', sign: '+', tone: 'neutral', type: 'in', written: false },
    { icon: 'box', label: 'addition', sign: '+', tone: 'neutral', type: 'addition', written: false },
  ],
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
    mySales: { value: 0, transactions: 0 },
    overview: {},
    batches: {},
    ...initial,
  };
  let nextId = 1;
  const holds = (key: string) => core.granted().includes(key);
  const costsVisible = () => inv.canSeeCost ?? holds('view_cost_fields');
  // The catalogue shows stock to those who may count it, too.
  const catalogStockVisible = () => inv.canSeeStock ?? (holds('view_stock_quantities') || holds('adjust_stock_counts'));
  const require = (key: string) => {
    if (!holds(key)) throw coreError(`You do not have permission to do this (${key})`, 'permission_denied');
  };
  const editable = () => {
    if (inv.editable !== undefined) return inv.editable;
    const manages = holds('manage_products');
    const seesStock = catalogStockVisible();
    return { product: manages, category: manages, sellingPrice: manages && holds('edit_product_price'), reorderLevel: manages, stock: seesStock && holds('adjust_stock_counts') };
  };
  const mayDelete = () => inv.mayDelete ?? holds('delete_products');
  const signedInRole = () => core.state.users?.find((u) => u.id === core.state.signedIn)?.role;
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

  const creators = new Map<string, string | null>();
  const signedInUser = () => core.state.users?.find((u) => u.id === core.state.signedIn);
  const signedInName = () => {
    const user = signedInUser();
    return user === undefined ? null : `${user.first_name} ${user.last_name}`;
  };

  // Counted stock above what was there arrives as a batch of its own, dated by the count.
  const addCountBatch = (p: FakeProduct, quantity: number, now: string, auditId: string) => {
    const batchNumber = `AUDIT-${now.slice(0, 10)}`;
    const cost = p.cost_price ?? 0;
    const batches = (inv.batches[p.id] ??= { rows: [] });
    (batches.rows as Json[]).push({
      _deleted: 0, _synced: 0, _synced_at: null, _version: 1, batchLabel: `Batch #${batchNumber}`, batch_number: batchNumber,
      cost_price: cost, created_at: now, days_to_expiry: null, deleted_at: null, expiryBadge: { label: 'No expiry', tone: 'none' },
      expiry_date: null, id: `batch-${nextId++}`, is_active: 1, location: null, manufacture_date: null, notes: null, product_id: p.id,
      quantity, received_date: null, sellFirst: (batches.rows as Json[]).length === 0, selling_price: 0, store_id: p.store_id ?? null,
      supplier_id: null, supplier_name: null, totalValue: cost * quantity, updated_at: now,
    });
    const performer = signedInUser();
    inv.movements.unshift({
      _deleted: 0, _synced: 0, _synced_at: null, _version: 1, batch_number: batchNumber, created_at: now, display_type: 'adjustment',
      icon: 'shield', id: `movement-${nextId++}`, movement_date: now, movement_type: 'adjustment', performed_by: performer?.id ?? null,
      performer_name: signedInName(),
      product_id: p.id, product_name: p.name, quantity, reason: 'Quick edit from catalog', reference_id: auditId,
      reference_type: 'stock_audit', status: null, stock_batch_id: (batches.rows as Json[]).at(-1)!.id, store_id: p.store_id ?? null,
      supplier_name: null, tone: 'amber', total_cost: cost * quantity, type_label: 'adjustment', unit_cost: cost, updated_at: now,
    });
  };

  // A test's blockers win; otherwise the stock its batches hold.
  const blockersOf = (id: unknown) => {
    find(id);
    const given = inv.blockers[String(id)];
    if (given !== undefined) return given;
    const rows = (inv.batches[String(id)]?.rows ?? []) as Json[];
    return { openPurchaseOrders: 0, stockOnHand: rows.reduce((sum, b) => sum + Math.abs(Number(b.quantity ?? 0)), 0) };
  };

  // The overview's counts from the model's rows; a test gives the lists
  // (needs attention, fast movers) and any figure it wants otherwise.
  const computedOverview = () => {
    const active = inv.products.filter((p) => p.is_active !== 0);
    const stocked = (p: FakeProduct) => p.stock_quantity ?? 0;
    const low = active.filter((p) => p.reorder_level > 0 && stocked(p) > 0 && stocked(p) <= p.reorder_level).length;
    const critical = active.filter((p) => p.reorder_level > 0 && stocked(p) <= 0).length;
    const categories = new Set(inv.products.map((p) => p.category_id).filter((id) => id !== null)).size;
    const batches = inv.products.flatMap((p) => (inv.batches[p.id]?.rows ?? []) as Json[]);
    const value = Math.round(batches.reduce((sum, b) => sum + Number(b.quantity) * Number(b.cost_price ?? 0), 0) * 100) / 100;
    const missing = batches.filter((b) => (b.expiry_date ?? '') === '' && Number(b.quantity) > 0).length;
    return {
      canSeeQuantities: inv.canSeeStock ?? holds('view_stock_quantities'),
      cards: {
        categories, categoriesLabel: `Across ${categories} categories`, expiringSoon: 0, expiringSoonLabel: 'Within 90 days',
        expiryWarningDays: 90, lowStock: low + critical, stockValue: value, stockValueChangeLabel: '+0.0% from last month',
        stockValueChangePercent: 0, totalProducts: inv.products.length, mySalesToday: null as Json | null,
      },
      fastMovers: { rows: [] },
      needsAttention: { countLabel: null, rows: [], total: 0 },
      stats: {
        activeProducts: active.length, categories, criticalStock: critical, expired: 0, expiringSoon: 0, lowStock: low,
        missingExpiry: missing, stockValue: value, totalProducts: inv.products.length,
      },
      stockMoM: { added: 0, currentValue: value, percentChange: 0, previousValue: 0, removed: 0 },
    };
  };

  // The form's columns checked as the core checks them (fields in name
  // order, the first refusal wins), text trimmed and blank text stored as none.
  const TEXT_FIELDS = [
    'name', 'generic_name', 'manufacturer', 'strength', 'dosage_form', 'nafdac_number', 'barcode', 'base_unit', 'bulk_unit',
    'pack_size', 'unit_of_measure', 'description', 'indications', 'contraindications', 'side_effects', 'storage_conditions',
  ];
  const FLAG_FIELDS = ['requires_prescription', 'is_controlled', 'is_active', 'show_online'];
  const checkedColumns = (data: Json): Json => {
    const columns: Json = {};
    for (const field of Object.keys(data).sort()) {
      const value = data[field];
      if (TEXT_FIELDS.includes(field)) {
        if (value !== null && typeof value !== 'string') throw coreError(`"${field}" must be text`, 'invalid_argument', field);
        columns[field] = value === null || value.trim() === '' ? null : value.trim();
      } else if (FLAG_FIELDS.includes(field)) {
        if (value === true || value === false || value === 0 || value === 1) columns[field] = value === true || value === 1 ? 1 : 0;
        else throw coreError(`"${field}" must be 0 or 1`, 'invalid_argument', field);
      } else if (field in NUMBER_RULES) {
        checkNumber(value, field);
        columns[field] = value;
      } else if (field === 'category_id') {
        if (value !== null && typeof value !== 'string') throw coreError('"category_id" must be text', 'invalid_argument', field);
        columns[field] = value;
      } else {
        throw coreError(`Unknown product field "${field}"`, 'invalid_argument');
      }
    }
    if ('name' in columns && columns.name === null) throw coreError('Please enter a name', 'invalid_argument', 'name');
    if ('base_unit' in columns && columns.base_unit === null) columns.base_unit = 'Unit';
    return columns;
  };
  // A category given by name is found or made; an id is kept.
  const placeCategory = (p: FakeProduct, given: unknown) => {
    const known = inv.categories.find((c) => c.id === given);
    if (known !== undefined) {
      p.category_id = known.id;
      p.category_name = known.name;
      p.category_display_name = known.display_name;
    } else {
      setCategory(p, typeof given === 'string' && given.trim() !== '' ? given : null);
    }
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
        cost_price: costsVisible() ? p.cost_price : null,
        last_bought_price: costsVisible() ? p.last_bought_price : null,
        stock_quantity: catalogStockVisible() ? p.stock_quantity : null,
      });
      return {
        rows: rows.slice(offset, offset + limit).map(hide),
        total: rows.length,
        offset,
        limit,
        canSeeCost: costsVisible(),
        canSeeStock: catalogStockVisible(),
        sortable: ['name', 'category', 'cost_price', 'selling_price', 'stock_quantity', 'reorder_level', 'created_at'].filter(
          (key) => (key !== 'cost_price' || costsVisible()) && (key !== 'stock_quantity' || catalogStockVisible()),
        ),
        statusCounts: { stock_owed: 0 },
        editable: editable(),
      };
    },
    'inventory.quickEditProduct': (args) => {
      require('manage_products');
      if ('sellingPrice' in args) require('edit_product_price');
      const p = find(args.productId);
      if ('sellingPrice' in args) checkNumber(args.sellingPrice, 'selling_price');
      if ('reorderLevel' in args) checkNumber(args.reorderLevel, 'reorder_level');
      if ('sellingPrice' in args) p.selling_price = args.sellingPrice as number;
      if ('reorderLevel' in args) p.reorder_level = args.reorderLevel as number;
      if ('categoryName' in args) setCategory(p, String(args.categoryName));
      return { success: true, categoryId: p.category_id };
    },
    'inventory.recordQuickStockCount': (args) => {
      require('adjust_stock_counts');
      const p = find(args.productId);
      const counted = args.countedQuantity;
      if (typeof counted !== 'number' || !Number.isInteger(counted) || counted < 0)
        throw coreError('Counted quantity must be a whole number of 0 or more', 'invalid_argument', 'countedQuantity');
      // A count that matches the stock records nothing.
      if (p.stock_quantity === counted) return { auditId: null, stockQuantity: counted };
      const before = p.stock_quantity ?? 0;
      p.stock_quantity = counted;
      // The count's batch carries the average cost, nothing when none was known.
      p.cost_price ??= 0;
      const now = new Date(core.state.now ?? Date.now()).toISOString();
      p.last_audited = now;
      p.status = counted <= 0 ? 'out_of_stock' : counted <= p.reorder_level ? 'low_stock' : 'active';
      const auditId = `audit-${nextId++}`;
      if (counted > before) addCountBatch(p, counted - before, now, auditId);
      return { auditId, stockQuantity: counted };
    },
    'inventory.createProduct': (args) => {
      require('manage_products');
      const data = (args.data ?? {}) as Json;
      const name = String(data.name ?? '').trim();
      for (const field of Object.keys(NUMBER_RULES)) if (field in data) checkNumber(data[field], field);
      if (name === '') throw coreError('Please enter a name', 'invalid_argument', 'name');
      const id = `p-${nextId++}`;
      const now = new Date(core.state.now ?? Date.now()).toISOString();
      creators.set(id, signedInName());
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
      require('manage_products');
      const data = (args.data ?? {}) as Json;
      if ('selling_price' in data && data.selling_price !== find(args.productId).selling_price) require('edit_product_price');
      const { category_id: category, ...columns } = checkedColumns((args.data ?? {}) as Json);
      const p = find(args.productId);
      Object.assign(p, columns);
      if (typeof columns.name === 'string') {
        p.name = columns.name.toLowerCase();
        p.display_name = shown(p.name);
      }
      if (args.data !== undefined && 'category_id' in (args.data as Json)) placeCategory(p, category);
      return { success: true };
    },
    'inventory.getProductDetails': (args) => ({
      product: costsVisible() ? find(args.productId) : { ...find(args.productId), cost_price: null, last_bought_price: null },
      editable: { product: editable().product, delete: mayDelete() },
    }),
    'inventory.getProductCreator': (args) => {
      const p = inv.products.find((x) => x.id === args.productId);
      // Rows a test lays down carry no creator; they keep a fixed one.
      if (p === undefined || !creators.has(p.id)) return { createdAt: '2026-01-05T09:30:00.000Z', userName: 'Ngozi Eze' };
      return { createdAt: p.created_at, userName: creators.get(p.id) };
    },
    'inventory.getStockBatchesForProductDetails': (args) => ({
      rows: [],
      canSeeQuantities: true,
      canSeeCost: true,
      canEditCost: true,
      ...(inv.batches[String(args.productId)] ?? {}),
    }),
    'inventory.getProductDeletionBlockers': (args) => blockersOf(args.productId),
    'inventory.deleteProduct': (args) => {
      require('delete_products');
      const b = blockersOf(args.productId);
      if (b.stockOnHand > 0)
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
      require('manage_products');
      const name = String(args.name ?? '').trim();
      if (name === '') throw coreError('Please enter a category name', 'invalid_argument', 'name');
      if (inv.categories.some((c) => c.name === name.toLowerCase())) throw coreError(`A category named "${name}" already exists`, 'conflict', 'name');
      return { id: categoryNamed(name)!.id };
    },
    'inventory.renameCategory': (args) => {
      require('manage_products');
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
      require('manage_products');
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
      require('manage_products');
      const name = String(args.name ?? '').trim();
      if (name === '') throw coreError('Please enter a unit name', 'invalid_argument', 'name');
      const exists = [...inv.customUnits, ...inv.builtInUnits].some((u) => u.toLowerCase() === name.toLowerCase());
      if (!exists) inv.customUnits.push(name);
      return { added: !exists, customUnits: [...inv.customUnits] };
    },
    'inventory.removeCustomUnit': (args) => {
      require('manage_products');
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
    'inventory.getMovementTypes': () => structuredClone(MOVEMENT_TYPES),
    'inventory.listMovements': (args) => {
      require('view_stock_adjustment_history');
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
    'inventory.getInventoryOverview': (args) => {
      const overview = computedOverview();
      if (signedInRole() === 'sales_staff') {
        const date = typeof args.date === 'string' ? args.date : new Date(core.state.now ?? Date.now()).toISOString().slice(0, 10);
        if (!/^\d{4}-\d{2}-\d{2}$/.test(date)) throw coreError('"date" must be a date as YYYY-MM-DD', 'invalid_argument', 'date');
        overview.cards.mySalesToday = { title: 'My sales today', value: inv.mySales.value, transactions: inv.mySales.transactions, hint: 'Net of refunds', date };
      }
      return { ...overview, ...inv.overview };
    },
  };
  for (const [name, handler] of Object.entries(handlers)) core.override(name, handler);
  return inv;
}
