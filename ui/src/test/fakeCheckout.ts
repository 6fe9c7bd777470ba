// A small model of the checkout commands for the payment dialog's and
// Recent Sales' tests, laid over a FakeCore with `override`: the cart's
// figures as data (the cart's own rules are the cart model's), the store's
// payment rules read from the FakeCore's store and accounts, the live
// payment figures and the refusals in the core's order, sales recorded once
// per request id, and the sale reads. contract/ replays its answers against
// the core.
import { localDay } from '../shared/format';

type Json = Record<string, unknown>;

/** What this model needs of the FakeCore it is laid over (test helpers do not import one another). */
interface CoreToExtend {
  state: {
    stores: Json[];
    activeStoreId: string | null;
    paymentAccounts: Json[];
    defaults: Record<string, string>;
    now: number;
    signedIn: string | null;
    users: Array<{ id: string; first_name: string; last_name: string; username: string }>;
  };
  override: (command: string, handler: (args: Json) => unknown) => void;
  granted: () => string[];
}

function coreError(message: string, code: string, field?: string): Error & { code: string } {
  return Object.assign(new Error(message), { code }, field !== undefined ? { field } : {});
}

export interface FakeCustomer {
  id: string;
  first_name: string;
  last_name: string;
  phone: string | null;
  store_id: string;
  outstanding_balance: number;
}

export interface FakeCheckout {
  /** The cart as pos.getCart answers it; its totals are given, not computed. */
  cart: { cart: Json[]; subtotal: number; discountAmount: number; tax: number; total: number; isResellerSale?: boolean; markupType?: string | null };
  customers: FakeCustomer[];
  /** Recorded sales, newest first, as pos.getRecentSales lists them. */
  sales: Json[];
  /** Each sale's transaction details. */
  details: Record<string, Json>;
  /** The first answer of each request id. */
  answered: Record<string, Json>;
  /** This model's own answer to `command`, for a test's override that wraps it. */
  answer: (command: string, args: Json) => unknown;
}

const METHODS = ['cash', 'card', 'transfer', 'credit', 'mixed'];
const NOTES = [500, 1000, 2000, 5000, 10000, 20000, 50000];

/** Cents with halves up, after settling 100·x to nine places (so 1.005 is 1.01). */
export function roundMoney(x: number): number {
  const cents = Number((x * 100).toFixed(9));
  return Math.floor(cents + 0.5) / 100;
}

export function quickCashOptions(total: number): number[] {
  if (!Number.isFinite(total) || total <= 0 || total > 1e12) return [];
  const first = Math.ceil(total);
  // Held as a set: a note landing on a value already held adds nothing.
  const values = new Set([first]);
  for (const note of NOTES) {
    if (values.size >= 4) break;
    if (note > first) values.add(note);
    else if (first > note) values.add((Math.floor(first / note) + 1) * note);
  }
  return [...values].sort((a, b) => a - b);
}

const emptyCart = (): FakeCheckout['cart'] => ({ cart: [], subtotal: 0, discountAmount: 0, tax: 0, total: 0 });

/** Where the cart comes from when another model (the till's) holds it. */
export interface CartSource {
  read(): Promise<unknown>;
  clear(): Promise<unknown>;
}

export function installCheckout(core: CoreToExtend, initial: Partial<FakeCheckout> = {}, source?: CartSource): FakeCheckout {
  const handlers: Record<string, (args: Json) => unknown> = {};
  const co: FakeCheckout = {
    cart: emptyCart(), customers: [], sales: [], details: {}, answered: {}, ...initial,
    answer: (command, args) => handlers[command]!(args),
  };
  // Each command refuses a user without the permission its control needs,
  // and reads the cart afresh when another model holds it.
  const handle = (command: string, handler: (args: Json) => unknown, permission?: string) => {
    const run = (args: Json) => {
      if (permission !== undefined && !core.granted().includes(permission))
        throw coreError(`You do not have permission to do this (${permission})`, 'permission_denied');
      return handler(args);
    };
    const checked = source === undefined ? run : async (args: Json) => {
      co.cart = (await source.read()) as FakeCheckout['cart'];
      return run(args);
    };
    handlers[command] = checked;
    core.override(command, checked);
  };
  let serial = 1;
  const store = () => core.state.stores.find((s) => s.id === core.state.activeStoreId) ?? {};
  const enabled = (): string[] => {
    try {
      const list = JSON.parse(String(store().enabled_payment_methods));
      return Array.isArray(list) ? METHODS.filter((m) => list.includes(m)) : METHODS;
    } catch {
      return METHODS;
    }
  };
  const accountsFor = (method: string) =>
    core.state.paymentAccounts
      .filter((a) => a.store_id === core.state.activeStoreId && a._deleted !== 1 && (a.is_active ?? 1) === 1 && (method === 'card') === (a.account_type === 'pos_terminal'))
      .sort((a, b) => Number(a.sort_order ?? 0) - Number(b.sort_order ?? 0) || String(a.name).localeCompare(String(b.name)) || String(a.id).localeCompare(String(b.id)))
      .map((a) => ({ id: a.id, name: a.name, bankName: a.bank_name ?? null, label: a.bank_name ? `${a.name} (${a.bank_name})` : a.name }));
  const validDefault = (method: string) => {
    const id = core.state.defaults[`${core.state.activeStoreId}_${method}`];
    return accountsFor(method).some((a) => a.id === id) ? id! : null;
  };
  const options = () => ({
    total: co.cart.total,
    enabledMethods: enabled(),
    requirePaymentAccount: store().require_payment_account === 1,
    requireSaleNotes: store().require_sale_notes === 1,
    accounts: { card: accountsFor('card'), transfer: accountsFor('transfer') },
    defaultAccounts: { card: validDefault('card'), transfer: validDefault('transfer') },
    quickCashOptions: quickCashOptions(co.cart.total),
    loyaltyEnabled: store().loyalty_program_enabled !== 0,
  });

  const checked = (value: unknown, what: string, field: string): number => {
    if (typeof value !== 'number' || !Number.isFinite(value)) throw coreError(`${what} must be a number`, 'invalid_argument', field);
    if (Math.abs(value) > 1e12) throw coreError(`${what} is too large`, 'invalid_argument', field);
    return value;
  };
  const splitsOf = (args: Json) =>
    (Array.isArray(args.splits) ? (args.splits as Json[]) : []).map((s) => {
      const method = String(s.method ?? '');
      if (!['cash', 'card', 'transfer', 'credit'].includes(method))
        throw coreError('A payment split is paid by cash, card, transfer or credit', 'invalid_argument', 'splits');
      const accountId = typeof s.accountId === 'string' && s.accountId !== '' && (method === 'card' || method === 'transfer') ? s.accountId : null;
      return { method, amount: s.amount == null ? 0 : checked(s.amount, 'Split amount', 'splits'), accountId };
    });
  /** The cash field as typed; null when it holds no number. */
  const tendered = (args: Json): number | null => {
    const raw = args.amountTendered;
    if (raw === undefined || raw === null) return null;
    let value: number;
    if (typeof raw === 'number') value = raw;
    else if (typeof raw === 'string') {
      const typed = raw.trim();
      if (typed === '' || !/^[+-]?(\d+\.?\d*|\.\d+)([eE][+-]?\d+)?$/.test(typed)) return null;
      value = Number(typed);
    } else throw coreError('Amount paid must be a number', 'invalid_argument', 'amountTendered');
    checked(value, 'Amount paid', 'amountTendered');
    if (value < 0) throw coreError('Amount paid cannot be negative', 'invalid_argument', 'amountTendered');
    return value;
  };
  const positive = (splits: Array<{ amount: number }>) => roundMoney(splits.reduce((n, s) => n + Math.max(0, s.amount), 0));

  function figures(args: Json) {
    const total = co.cart.total;
    const method = String(args.paymentMethod ?? '');
    const splits = splitsOf(args);
    const mixedPaid = positive(splits.filter((s) => s.method !== 'credit'));
    const all = positive(splits);
    const credit = positive(splits.filter((s) => s.method === 'credit'));
    const maxAllowedCredit = Math.max(0, roundMoney(total - mixedPaid));
    const cash = tendered(args);
    let amountPaid = total;
    let changeDue = 0;
    if (method === 'cash') {
      amountPaid = cash === null ? total : roundMoney(cash);
      changeDue = roundMoney(Math.max(0, amountPaid - total));
    } else if (method === 'mixed') {
      amountPaid = mixedPaid;
      changeDue = roundMoney(Math.max(0, mixedPaid - total));
    } else if (method === 'credit') amountPaid = 0;
    return {
      total,
      amountPaid,
      changeDue,
      cashShortfall: cash === null ? total : total < 0 ? 0 : roundMoney(Math.max(0, total - Math.max(0, cash))),
      paymentStatus: method === 'credit' ? 'pending' : method === 'mixed' && splits.some((s) => s.method === 'credit' && s.amount > 0) ? 'partial' : 'completed',
      split: {
        totalSplitAmount: all,
        shortageAmount: Math.max(0, roundMoney(total - all)),
        changeDueAmount: Math.max(0, roundMoney(all - total)),
        isFullyCovered: all >= total - 0.01,
        maxAllowedCredit,
        creditOverAllocated: credit > maxAllowedCredit + 0.01,
      },
    };
  }

  /** The cart and customer checks that come before the payment's own. */
  function refuseCartAndCustomer(args: Json) {
    if (co.cart.cart.length === 0) throw coreError('Cart is empty', 'invalid_argument', 'cart');
    const gone = co.cart.cart.find((l) => l.available === false);
    if (gone !== undefined) throw coreError(`${String(gone.name)} is no longer available. Remove it from the cart to complete the sale.`, 'conflict');
    if (typeof args.customerId === 'string') {
      const customer = co.customers.find((c) => c.id === args.customerId);
      if (customer === undefined) throw coreError('Customer not found', 'not_found');
      if (customer.store_id !== core.state.activeStoreId) throw coreError('This customer belongs to another store', 'conflict');
    }
  }

  /** The first refusal of a payment, in the order the core checks. */
  function refusal(args: Json, f: ReturnType<typeof figures>): { message: string; field: string } | null {
    const method = String(args.paymentMethod ?? '');
    const splits = splitsOf(args);
    const customerId = typeof args.customerId === 'string' ? args.customerId : null;
    const notes = typeof args.notes === 'string' ? args.notes.trim() : '';
    const accountId = typeof args.accountId === 'string' && args.accountId !== '' ? args.accountId : null;
    const required = store().require_payment_account === 1;
    if (!enabled().includes(method)) return { message: 'Please select a payment method', field: 'paymentMethod' };
    if (customerId === null && (method === 'credit' || (method === 'mixed' && splits.some((s) => s.method === 'credit'))))
      return { message: 'Please select a customer for credit sales', field: 'customerId' };
    if (store().require_sale_notes === 1 && notes === '') return { message: 'Please add a note for this sale', field: 'notes' };
    if (co.cart.isResellerSale === true && !co.cart.markupType)
      return { message: 'Please choose whether this is for a reseller agent or a store markup', field: 'markupType' };
    if (method === 'cash') {
      const cash = tendered(args);
      if (cash === null || cash <= 0 || cash < co.cart.total) return { message: 'Insufficient payment amount', field: 'amountTendered' };
    }
    if (method === 'mixed') {
      if (splits.some((s) => s.amount < 0)) return { message: 'Payment splits cannot have a negative amount', field: 'splits' };
      if (!f.split.isFullyCovered) return { message: 'Mixed payment splits do not cover the total amount', field: 'splits' };
      if (f.split.creditOverAllocated)
        return { message: `The credit portion cannot exceed the ${f.split.maxAllowedCredit.toFixed(2)} still unpaid on this sale`, field: 'splits' };
      for (const s of splits) {
        if (s.method !== 'card' && s.method !== 'transfer') continue;
        if (s.accountId === null) {
          if (required) return { message: 'Please select a destination account for all Card/Transfer splits', field: 'splits' };
        } else if (!accountsFor(s.method).some((a) => a.id === s.accountId)) return { message: `This account cannot receive ${s.method} payments`, field: 'splits' };
      }
    }
    if (method === 'card' || method === 'transfer') {
      if (accountId === null) {
        if (required) return { message: `Please select a destination account for this ${method}`, field: 'accountId' };
      } else if (!accountsFor(method).some((a) => a.id === accountId)) return { message: `This account cannot receive ${method} payments`, field: 'accountId' };
    }
    return null;
  }

  if (source === undefined) handle('pos.getCart', () => structuredClone(co.cart), 'process_sales');
  handle('pos.getPaymentOptions', () => options(), 'process_sales');
  handle('pos.getQuickCashOptions', (args) => ({ options: quickCashOptions(typeof args.total === 'number' ? args.total : co.cart.total) }));
  handle('pos.validatePayment', (args) => {
    const f = figures(args);
    let error: { message: string; field: string | null } | null;
    try {
      refuseCartAndCustomer(args);
      error = refusal(args, f);
    } catch (reason) {
      // The cart and customer refusals come back without a field here.
      error = { message: (reason as Error).message, field: null };
    }
    return { valid: error === null, error, ...f };
  }, 'process_sales');
  handle('pos.setDefaultPaymentAccount', (args) => {
    const method = String(args.method);
    const key = `${core.state.activeStoreId}_${method}`;
    if (args.accountId === null) delete core.state.defaults[key];
    else if (!accountsFor(method).some((a) => a.id === args.accountId))
      throw coreError(`This account cannot receive ${method} payments`, 'invalid_argument', 'accountId');
    else core.state.defaults[key] = String(args.accountId);
    return { defaultAccounts: { card: validDefault('card'), transfer: validDefault('transfer') } };
  }, 'process_sales');
  handle('pos.completeSale', (args) => {
    const requestId = args.requestId;
    if (typeof requestId !== 'string' || requestId.length < 1 || requestId.length > 100)
      throw coreError('A checkout needs a request id of 1 to 100 characters', 'invalid_argument', 'requestId');
    const first = co.answered[requestId];
    if (first !== undefined) return { ...structuredClone(first), replayed: true };
    refuseCartAndCustomer(args);
    const f = figures(args);
    const error = refusal(args, f);
    if (error !== null) throw coreError(error.message, 'invalid_argument', error.field);
    const n = serial++;
    const saleId = `${String(n).padStart(8, '0')}-sale-0000-0000-000000000000`;
    const transactionNumber = `TXN-${String(n).padStart(12, '0')}`;
    const customerId = typeof args.customerId === 'string' ? args.customerId : null;
    const customer = co.customers.find((c) => c.id === customerId) ?? null;
    const method = String(args.paymentMethod);
    const changeGiven = method === 'cash' || method === 'mixed' ? f.changeDue : 0;
    const credit = method === 'credit' ? co.cart.total : method === 'mixed' ? Math.min(splitsOf(args).filter((s) => s.method === 'credit').reduce((a, s) => a + s.amount, 0), f.split.maxAllowedCredit) : 0;
    if (customer !== null && credit > 0) customer.outstanding_balance = roundMoney(customer.outstanding_balance + credit);
    const cashier = core.state.users.find((u) => u.id === core.state.signedIn);
    const cashierName = cashier ? `${cashier.first_name} ${cashier.last_name}`.trim() || cashier.username : 'Cashier';
    const now = new Date(core.state.now).toISOString();
    const lines = co.cart.cart;
    co.sales.unshift({
      id: saleId, transaction_number: transactionNumber, customer_id: customerId, total_amount: co.cart.total, amount_paid: f.amountPaid,
      change_given: changeGiven, payment_method: method, payment_status: f.paymentStatus, created_at: now, transaction_date: now,
      customer_name: customer ? `${customer.first_name} ${customer.last_name}` : null, cashier_name: cashierName,
      item_count: lines.reduce((a, l) => a + Number(l.quantity), 0), total_refunded: 0, item_names: lines.map((l) => l.name).join('||'),
      stock_originally_owed: 0, stock_settled: 0, stock_owed_status: 'none', price_markup_total: 0, price_cut_total: 0,
      prescription_id: null, is_reseller_sale: 0, markup_type: null,
    });
    co.details[saleId] = {
      items: lines.map((l, i) => ({
        id: `item-${n}-${i + 1}`, sale_id: saleId, product_id: l.product_id ?? l.id, product_name: l.name, quantity: l.quantity,
        unit_price: l.unit_price, total_price: l.subtotal, returned_quantity: 0, originally_owed: 0, settled_units: 0, outstanding_units: 0,
      })),
      returnsData: { totalRefunded: 0 },
      stockReconciliation: [],
      services: [],
    };
    const answer = {
      saleId, transactionNumber, replayed: false, total: co.cart.total, amountPaid: f.amountPaid, changeGiven, paymentStatus: f.paymentStatus,
      pointsEarned: 0, pointsRedeemed: 0,
      receipt: {
        id: saleId, transactionNumber, date: now, cashier: cashierName,
        items: lines.map((l) => ({ id: l.id, name: l.name, quantity: l.quantity, unit_price: l.unit_price, subtotal: l.subtotal })),
        customer: customer ? { name: `${customer.first_name} ${customer.last_name}`, phone: customer.phone } : null,
        subtotal: co.cart.subtotal, tax: co.cart.tax, discount: co.cart.discountAmount, total: co.cart.total, paymentMethod: method,
        ...(method === 'mixed' ? { paymentSplits: splitsOf(args) } : {}), amountPaid: f.amountPaid, change: changeGiven,
      },
      cart: emptyCart(),
      notices: [{ level: 'success', message: 'Transaction completed successfully!' }],
    };
    co.answered[requestId] = structuredClone(answer);
    co.cart = emptyCart();
    if (source === undefined) return answer;
    return source.clear().then(async () => {
      // The emptied cart, without the notices of the clearing itself.
      const { notices: _notices, ...cart } = (await source.read()) as Json;
      co.answered[requestId] = structuredClone({ ...answer, cart });
      return { ...answer, cart };
    });
  }, 'process_sales');
  handle('pos.getRecentSales', () => ({ sales: structuredClone(co.sales), hasMore: false }), 'view_sales_history');
  handle('pos.getDaySalesMetrics', (args) => {
    const day = String(args.date);
    const of = co.sales.filter((s) => s.created_at != null && localDay(new Date(String(s.created_at))) === day);
    const net = of.map((s) => Math.max(0, Number(s.total_amount) - Number(s.total_refunded ?? 0)));
    const sum = net.reduce((a, n) => a + n, 0);
    const role = core.state.users.find((u) => u.id === core.state.signedIn) as { role?: string } | undefined;
    return {
      todaySales: sum,
      todayTransactions: of.length,
      todayRefunds: of.filter((s) => Number(s.total_refunded ?? 0) > 0 || s.payment_status === 'refunded').length,
      avgBasket: role?.role === 'sales_staff' ? null : of.length === 0 ? 0 : sum / of.length,
    };
  }, 'view_sales_history');
  handle('pos.getPendingResellerCommissionTotal', () => ({
    total: roundMoney(co.sales.filter((s) => s.is_reseller_sale === 1 && s.reseller_commission_redeemed !== 1).reduce((a, s) => a + Number(s.reseller_commission_amount ?? 0), 0)),
  }), 'void_refund_sales');
  handle('pos.getTransactionDetails', (args) => {
    const details = structuredClone(co.details[String(args.saleId)] ?? { items: [], returnsData: { totalRefunded: 0 }, stockReconciliation: [], services: [] }) as Json;
    const role = (core.state.users.find((u) => u.id === core.state.signedIn) as { role?: string } | undefined)?.role;
    const sale = co.sales.find((s) => s.id === args.saleId);
    const num = (v: unknown) => (typeof v === 'number' ? v : 0);
    const cost = (l: Json) => (typeof l.cost_price === 'number' ? l.cost_price : num(l.med_cost_price));
    const profit = num(sale?.total_amount) - num((details.returnsData as Json).totalRefunded) -
      (details.items as Json[]).reduce((a, l) => a + cost(l) * (num(l.quantity) - num(l.returned_quantity)), 0);
    return { ...details, canReprint: core.granted().includes('reprint_receipt'), totalProfit: role === 'sales_staff' ? null : roundMoney(profit) };
  }, 'view_sales_history');
  return co;
}

/** A cart line as the cart answers it. */
export function cartLine(id: string, name: string, quantity: number, unitPrice: number): Json {
  return { id, product_id: id, name, quantity, unit_price: unitPrice, original_unit_price: unitPrice, subtotal: roundMoney(quantity * unitPrice), available: true, short_by: 0 };
}

/** A cart of `lines` with no discount or VAT. */
export function plainCart(...lines: Json[]): FakeCheckout['cart'] {
  const total = roundMoney(lines.reduce((a, l) => a + Number(l.subtotal), 0));
  return { cart: lines, subtotal: total, discountAmount: 0, tax: 0, total };
}
