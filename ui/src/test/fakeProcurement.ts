// A small model of the purchasing commands for the order screens' tests,
// laid over a FakeCore with `override` like fakeInventory. Orders are kept
// as the core's rows; the arithmetic of an order (computeOrderTotals), the
// refusals of a save and a receipt, the receipt's results and the owed-units
// texts follow the core exactly (contract/ replays them). Which actions a
// row offers is given by the test as data per order, or derived the way the
// core derives it for a user holding both purchase permissions.
type Json = Record<string, unknown>;

interface CoreToExtend {
  override: (command: string, handler: (args: Json) => unknown) => void;
}

function coreError(message: string, code: string, field?: string): Error & { code: string } {
  return Object.assign(new Error(message), { code }, field !== undefined ? { field } : {});
}

export interface FakeOrderItem {
  id: string;
  product_id: string;
  display_name: string;
  bulk_quantity: number;
  quantity_received: number;
  units_per_bulk: number;
  unit_cost: number;
  subtotal: number;
  [key: string]: unknown;
}

export interface FakeOrder {
  id: string;
  status: string;
  type: string;
  vendor_name: string;
  supplier_id: string | null;
  total_amount: number;
  items: FakeOrderItem[];
  actions?: Json;
  [key: string]: unknown;
}

export interface FakeProcurement {
  orders: FakeOrder[];
  suppliers: Array<{ id: string; name: string }>;
  products: Json[];
  /** Owed base units by product id, and the names the notice uses. */
  owed: Record<string, { name: string; outstanding: number }>;
  canSeeQuantities: boolean;
  /** Dropped-receipt signals by order id. */
  dropped: Record<string, { conflictIds: string[]; lineCount: number; detectedAt: string }>;
}

const STATUS_LABELS: Record<string, string> = { pending: 'Draft', draft: 'Draft', sent: 'Sent', partially_received: 'Partially Received', received: 'Received' };
const PAYMENT_LABELS: Record<string, string> = { partial: 'Partial Payment', paid: 'Fully Paid' };
const cents = (x: number) => Math.round(x * 100) / 100;
const BULK_QUANTITY = 'Quantity must be a whole number of at least 1';
const RECEIVED_QUANTITY = 'Quantity must be a whole number of 0 or more';

/** An order row as the core answers it, with neutral defaults for what a test leaves out. */
export function fakeOrder(id: string, extra: Partial<FakeOrder> = {}): FakeOrder {
  return {
    id,
    status: 'pending',
    type: 'standard',
    vendor_name: 'Self / Walk-in Purchase',
    supplier_id: null,
    ordered_by_name: 'Ada Obi',
    order_date: '2026-12-01T10:00:00.000Z',
    created_at: '2026-12-01T10:00:00.000Z',
    payment_status: 'unpaid',
    amount_paid: 0,
    due_date: null,
    notes: null,
    has_missing_expiry: 0,
    total_amount: 0,
    items: [],
    ...extra,
  };
}

export function fakeOrderItem(id: string, productId: string, name: string, extra: Partial<FakeOrderItem> = {}): FakeOrderItem {
  return {
    id,
    product_id: productId,
    product_name: name.toLowerCase(),
    display_name: name,
    bulk_quantity: 1,
    quantity_received: 0,
    units_per_bulk: 1,
    unit_cost: 0,
    subtotal: 0,
    selling_price: null,
    cost_price_override: null,
    lot_number: null,
    expiry_date: null,
    base_unit: 'Tablet',
    bulk_unit: 'Carton',
    product_units_per_bulk: 1,
    current_selling_price: 100,
    category_name: null,
    average_cost: null,
    last_bought_price: null,
    ...extra,
  };
}

function wholeOrNull(value: unknown, message: string, field: string): number | null {
  if (value === undefined || value === null) return null;
  if (typeof value === 'number' && Number.isInteger(value)) return value;
  throw coreError(message, 'invalid_argument', field);
}

/** A number, or null when absent or "" (nothing typed); the sign is the save's to check, not the arithmetic's. */
function numberOrNull(value: unknown, message: string, field: string): number | null {
  if (value === undefined || value === null || value === '') return null;
  if (typeof value === 'number' && Number.isFinite(value)) return value;
  throw coreError(message, 'invalid_argument', field);
}

interface Figures {
  bulkQuantity: number;
  unitsPerBulk: number;
  unitCost: number;
  override: number | null;
}

function figuresOf(line: Json, immediate: boolean): Figures {
  return {
    bulkQuantity: wholeOrNull(line.bulkQuantity, BULK_QUANTITY, 'bulkQuantity') ?? 0,
    unitsPerBulk: wholeOrNull(line.unitsPerBulk, 'Units per bulk must be a whole number of at least 1', 'unitsPerBulk') ?? 1,
    unitCost: numberOrNull(line.unitCost, 'Unit cost must be 0 or more', 'unitCost') ?? 0,
    override: immediate ? numberOrNull(line.costPriceOverride, 'Cost price must be 0 or more', 'costPriceOverride') : null,
  };
}

const baseUnitCost = (f: Figures) => cents(Math.max(0, f.override ?? f.unitCost / Math.max(1, f.unitsPerBulk)));
const lineTotal = (f: Figures, immediate: boolean) =>
  immediate && f.override !== null ? cents(f.bulkQuantity * Math.max(1, f.unitsPerBulk) * baseUnitCost(f)) : cents(f.bulkQuantity * f.unitCost);

function describeOwed(owed: number, received: number, quantities: boolean): string {
  if (!quantities) return 'Some of this was already sold before the delivery and is taken off what goes on the shelf.';
  const text = `${owed} already sold before this delivery.`;
  if (received <= owed) return `${text} All ${received} go to those sales; none go on the shelf.`;
  return `${text} ${received - owed} will go on the shelf.`;
}

export function installProcurement(core: CoreToExtend, initial: Partial<FakeProcurement> = {}): FakeProcurement {
  const model: FakeProcurement = { orders: [], suppliers: [], products: [], owed: {}, canSeeQuantities: true, dropped: {}, ...initial };
  let nextId = 1;
  const on = core.override;
  const find = (id: unknown) => model.orders.find((o) => o.id === id && o._deleted !== 1);
  const receivable = (status: string) => status === 'pending' || status === 'sent' || status === 'partially_received';
  const row = (o: FakeOrder): Json => {
    const open = o.status === 'pending' || o.status === 'sent' || o.status === 'draft';
    // A pending standard order is sent before it is received; an immediate one is received straight away.
    const canReceive = o.status === 'sent' || o.status === 'partially_received' || (o.status === 'pending' && o.type === 'immediate');
    const items = o.items.map((i) => ({ ...i, outstanding: Math.max(0, i.bulk_quantity - Math.max(0, i.quantity_received)) }));
    return {
      ...o,
      items,
      orderNumber: `PO-${o.id.split('-')[0]!.toUpperCase()}`,
      statusLabel: STATUS_LABELS[o.status] ?? o.status,
      typeLabel: o.type === 'immediate' ? 'Immediate Purchase' : 'Purchase Order',
      paymentStatusLabel: PAYMENT_LABELS[o.payment_status as string] ?? 'Unpaid (Full Credit)',
      actions: o.actions ?? {
        edit: open,
        delete: open,
        markSent: o.status === 'pending' && o.type !== 'immediate',
        receive: canReceive,
        receiveLabel: !canReceive ? null : o.status === 'partially_received' ? 'Receive Balance' : 'Receive Goods',
      },
    };
  };

  on('procurement.getPurchaseOrders', (args) => {
    const status = String(args.status ?? 'all');
    const search = String(args.search ?? '').toLowerCase();
    const offset = Number(args.offset ?? 0);
    const limit = Number(args.limit ?? 50);
    const all = model.orders
      .filter((o) => o._deleted !== 1)
      .filter((o) => status === 'all' || (status === 'missing_expiry' ? o.has_missing_expiry === 1 : o.status === status))
      .filter((o) => search === '' || o.vendor_name.toLowerCase().includes(search) || o.id.toLowerCase().includes(search));
    return { rows: all.slice(offset, offset + limit).map(row), total: all.length, offset, limit };
  });
  on('procurement.getPurchaseOrderById', (args) => {
    const o = find(args.orderId);
    return { order: o ? row(o) : null };
  });
  on('procurement.getActiveSuppliersForPO', () => ({ rows: model.suppliers }));
  on('procurement.getActiveProductsForPO', () => ({ rows: model.products }));
  on('procurement.isReceivablePurchaseOrderStatus', (args) => ({ receivable: receivable(String(args.status)) }));
  on('procurement.computeOrderTotals', (args) => {
    const immediate = args.type === 'immediate';
    const figures = (args.lines as Json[]).map((l) => figuresOf(l, immediate));
    const totals = figures.map((f) => lineTotal(f, immediate));
    const total = cents(totals.reduce((a, b) => a + b, 0));
    const entered = numberOrNull(args.amountPaid, 'Amount paid must be 0 or more', 'amountPaid') ?? 0;
    const status = String(args.paymentStatus ?? 'unpaid');
    const amountPaid = status === 'paid' ? total : status === 'partial' && entered > 0 ? cents(Math.min(entered, total)) : 0;
    return {
      lines: figures.map((f, i) => ({ baseUnitCost: baseUnitCost(f), lineTotal: totals[i], baseUnits: f.bulkQuantity * Math.max(1, f.unitsPerBulk) })),
      total,
      totalBaseUnits: figures.reduce((a, f) => a + f.bulkQuantity * Math.max(1, f.unitsPerBulk), 0),
      amountPaid,
    };
  });
  const validateOrder = (args: Json, immediate: boolean) => {
    const lines = (args.lines as Json[] | undefined) ?? [];
    if (lines.length === 0) throw coreError('Add at least one item to the order', 'invalid_argument', 'lines');
    for (const l of lines) {
      const f = figuresOf(l, immediate);
      if (f.bulkQuantity < 1) throw coreError(BULK_QUANTITY, 'invalid_argument', 'bulkQuantity');
      if (f.unitCost < 0) throw coreError('Unit cost must be 0 or more', 'invalid_argument', 'unitCost');
      if (f.override !== null && f.override < 0) throw coreError('Cost price must be 0 or more', 'invalid_argument', 'costPriceOverride');
    }
    return lines;
  };
  const create = (args: Json, type: string, status: string) => {
    const immediate = type === 'immediate';
    const lines = validateOrder(args, immediate);
    const id = `po${nextId++}-model`;
    const items = lines.map((l, i) => {
      const f = figuresOf(l, immediate);
      return fakeOrderItem(`${id}-item${i}`, String(l.productId), String(l.productId), {
        bulk_quantity: f.bulkQuantity,
        quantity_received: status === 'received' ? f.bulkQuantity : 0,
        units_per_bulk: f.unitsPerBulk,
        unit_cost: f.unitCost,
        subtotal: lineTotal(f, immediate),
      });
    });
    model.orders.unshift(fakeOrder(id, { type, status, items, total_amount: cents(items.reduce((a, i) => a + i.subtotal, 0)) }));
    return { orderId: id, orderNumber: `PO-${id.split('-')[0]!.toUpperCase()}` };
  };
  on('procurement.createPurchaseOrder', (args) => ({ ...create(args, String(args.type ?? 'standard'), 'pending'), sellingPricesUpdated: 0 }));
  on('procurement.createAndReceivePurchaseOrder', (args) => ({
    ...create(args, 'immediate', 'received'),
    status: 'received',
    unitsSettled: 0,
    sellingPricesUpdated: 0,
  }));
  const mustBeOpen = (o: FakeOrder | undefined) => {
    if (o === undefined) throw coreError('Purchase order not found', 'not_found');
    if (o.status === 'received' || o.status === 'partially_received')
      throw coreError('This order has already been received and can no longer be changed.', 'conflict');
    return o;
  };
  on('procurement.updatePurchaseOrder', (args) => {
    const o = mustBeOpen(find(args.orderId));
    validateOrder(args, o.type === 'immediate');
    return { success: true, sellingPricesUpdated: 0 };
  });
  on('procurement.updatePurchaseOrderStatus', (args) => {
    const o = mustBeOpen(find(args.orderId));
    if (args.status === 'received' || args.status === 'partially_received')
      throw coreError('An order becomes received only by receiving its goods', 'invalid_argument', 'status');
    if (args.status === 'sent' && o.type === 'immediate')
      throw coreError('Only a standard purchase order can be marked as sent', 'invalid_argument', 'status');
    o.status = String(args.status);
    return { success: true };
  });
  on('procurement.deletePurchaseOrder', (args) => {
    mustBeOpen(find(args.orderId))._deleted = 1;
    return { success: true };
  });
  on('procurement.receivePurchaseOrder', (args) => {
    const o = find(args.orderId);
    if (o === undefined) return { result: 'not_found', unitsReceived: 0, unitsSettled: 0, sellingPricesUpdated: 0 };
    if (o.status === 'received') return { result: 'already_received', unitsReceived: 0, unitsSettled: 0, sellingPricesUpdated: 0 };
    const given = new Map<string, Json>();
    for (const l of (args.lines as Json[] | undefined) ?? []) {
      if (!o.items.some((i) => i.id === l.itemId)) throw coreError('This line is not on this order', 'invalid_argument', 'itemId');
      if (given.has(String(l.itemId))) throw coreError('A line is listed twice in this receipt', 'invalid_argument', 'itemId');
      const q = wholeOrNull(l.quantityReceived, RECEIVED_QUANTITY, 'quantityReceived');
      if (q !== null && q < 0) throw coreError(RECEIVED_QUANTITY, 'invalid_argument', 'quantityReceived');
      if (l.expiryDate !== undefined && !/^\d{4}-\d{2}-\d{2}$/.test(String(l.expiryDate)))
        throw coreError('Expiry date must be a date (YYYY-MM-DD)', 'invalid_argument', 'expiryDate');
      given.set(String(l.itemId), l);
    }
    // Checked whole before anything is written, as the core does.
    const receipt = o.items.map((item) => {
      const outstanding = Math.max(0, item.bulk_quantity - item.quantity_received);
      const l = given.get(item.id);
      const q = l === undefined ? outstanding : Number(l.quantityReceived ?? 0);
      if (q > outstanding)
        throw coreError(`Cannot receive ${q} of ${String(item.product_name ?? item.display_name)}: only ${outstanding} outstanding`, 'invalid_argument', 'quantityReceived');
      return { item, q };
    });
    let units = 0;
    for (const { item, q } of receipt) {
      item.quantity_received += q;
      units += q * Math.max(1, item.units_per_bulk);
    }
    if (units === 0) return { result: 'nothing_received', unitsReceived: 0, unitsSettled: 0, sellingPricesUpdated: 0 };
    o.status = o.items.every((i) => i.quantity_received >= i.bulk_quantity) ? 'received' : 'partially_received';
    return { result: o.status, unitsReceived: units, unitsSettled: 0, sellingPricesUpdated: 0 };
  });
  on('procurement.previewOwedSettlement', (args) => {
    const received = new Map<string, number>();
    for (const l of args.lines as Json[]) {
      const productId = String(l.productId);
      const product = model.products.find((p) => p.id === productId);
      if (product === undefined && model.owed[productId] === undefined) throw coreError('Product not found', 'not_found');
      const bulk = wholeOrNull(l.bulkQuantity, RECEIVED_QUANTITY, 'bulkQuantity') ?? 0;
      if (bulk < 0) throw coreError(RECEIVED_QUANTITY, 'invalid_argument', 'bulkQuantity');
      const upb = Number(product?.units_per_bulk ?? 1);
      received.set(productId, (received.get(productId) ?? 0) + bulk * Math.max(1, upb));
    }
    const rows = Object.entries(model.owed)
      .filter(([id, o]) => o.outstanding > 0 && (received.get(id) ?? 0) > 0)
      .sort(([, a], [, b]) => a.name.localeCompare(b.name))
      .map(([id, o]) => {
        const units = received.get(id)!;
        return {
          productId: id,
          name: o.name,
          owed: model.canSeeQuantities ? o.outstanding : null,
          received: model.canSeeQuantities ? units : null,
          text: describeOwed(o.outstanding, units, model.canSeeQuantities),
        };
      });
    return {
      rows,
      closing: rows.length === 0 ? null : "Those sales are re-costed at this delivery's cost, so profit already reported for the days they were sold will change.",
    };
  });
  on('procurement.getDroppedReceiptSignal', (args) => ({ signal: model.dropped[String(args.orderId)] ?? null }));
  on('procurement.dismissDroppedReceiptSignal', (args) => {
    const ids = (args.conflictIds as string[] | undefined) ?? [];
    let dismissed = 0;
    for (const [orderId, signal] of Object.entries(model.dropped)) {
      const left = signal.conflictIds.filter((id) => !ids.includes(id));
      dismissed += signal.conflictIds.length - left.length;
      if (left.length === 0) delete model.dropped[orderId];
      else signal.conflictIds = left;
    }
    return { dismissed };
  });
  on('procurement.deriveSaleStockOwedStatus', (args) => {
    const owed = Number(args.owed);
    const settled = Number(args.settled);
    if (owed <= 1e-6) return { status: 'none' };
    const remaining = Math.max(0, owed - settled);
    if (remaining <= 1e-6) return { status: 'settled' };
    return { status: Math.abs(remaining - owed) <= 1e-6 ? 'open' : 'partial' };
  });
  return model;
}
