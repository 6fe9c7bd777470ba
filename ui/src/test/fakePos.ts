// A small model of the till's commands for the sale screen's tests, laid
// over a FakeCore with `override`: the cart of this device with its totals
// and notices, held sales, the customer and service lists, and the product
// reads the screen makes. Products are given as sale-screen rows by the
// test. The cart's arithmetic, texts and refusals follow the core (pos/cart,
// pos/held); contract/ replays them. Rules the screen never reaches here
// (spot sourcing, splits) are not modelled, and a customer's points are its
// loyalty_points (the core counts the unexpired ledger).
import type { Customer } from '../pos/sale/saleApi';
import type { SaleProduct } from '../shared/productSearch/productSearchApi';

type Json = Record<string, unknown>;

interface CoreToExtend {
  state: { stores: Json[]; activeStoreId: string | null; now?: number };
  override: (command: string, handler: (args: Json) => unknown) => void;
  granted: () => string[];
}

function coreError(message: string, code: string): Error & { code: string } {
  return Object.assign(new Error(message), { code });
}

/** A product as the sale screen lists it. */
export type FakeSaleProduct = SaleProduct;

export function saleProduct(id: string, name: string, price: number, stock: number, extra: Partial<FakeSaleProduct> = {}): FakeSaleProduct {
  return {
    id, name, generic_name: '', strength: '', unit_price: price, stock, reorder_level: 10, cost_price: 0,
    barcode: '', batch_number: '', category_id: '', category_name: '', ...extra,
  };
}

export type FakeCustomer = Customer;

export interface FakeHeld {
  id: string;
  customer_id: string | null;
  customer_name: string;
  items_json: string;
  total_amount: number;
  discount: number;
  discount_type: string;
  is_reseller_sale: number;
  markup_type: string | null;
  notes: string | null;
  created_at: string;
}

export interface FakePos {
  products: FakeSaleProduct[];
  customers: FakeCustomer[];
  services: Array<{ id: string; name: string; category: string; code: string; price: number }>;
  cart: Json[];
  discount: number;
  discountType: 'fixed' | 'percentage';
  isResellerSale: boolean;
  markupType: string | null;
  removedLine: Json | null;
  held: FakeHeld[];
  /** The store's offered rewards. */
  rewards: Array<{ id: string; label: string; points_cost: number; discount_value: number }>;
  redeemedOption: { id: string; label: string; pointsCost: number; discountValue: number } | null;
}

const roundMoney = (x: number) => Math.floor(Math.round(x * 100 * 1e9) / 1e9 + 0.5) / 100;
const MAX_AMOUNT = 1e12;
const MAX_LINE_QUANTITY = 1_000_000;
const count = (n: number) => String(Math.round(n));

function displayName(name: string, upper: boolean): string {
  if (upper) return name.replace(/[a-z]/g, (c) => c.toUpperCase());
  return name.replace(/(^|\s)([a-z])/g, (_m, space: string, c: string) => space + c.toUpperCase());
}

function insufficient(stock: number, canSee: boolean): string {
  if (!canSee) return 'Not enough stock for that quantity';
  const n = Math.max(0, stock);
  return `Insufficient stock \u2014 only ${count(n)} ${count(n) === '1' ? 'unit' : 'units'} available`;
}

function backorder(available: number, requested: number, canSee: boolean): string {
  if (!canSee) return 'More than the recorded stock. The extra will be recorded as owed.';
  const a = Math.max(0, available);
  const head = a > 0 ? `Only ${count(a)} in stock.` : 'Nothing in stock.';
  return `${head} ${count(requested - a)} will be recorded as owed until stock is received.`;
}

function checkedQuantity(value: unknown, minimum: number): number {
  if (typeof value !== 'number' || !Number.isFinite(value) || Math.floor(value) !== value) throw coreError('Quantity must be a whole number', 'invalid_argument');
  if (value < 0) throw coreError('Quantity cannot be negative', 'invalid_argument');
  if (value < minimum) throw coreError(`Quantity must be at least ${minimum}`, 'invalid_argument');
  if (value > MAX_LINE_QUANTITY) throw coreError('Quantity is too large', 'invalid_argument');
  return value;
}

function checkedAmount(value: unknown, what: string): number {
  if (typeof value !== 'number' || !Number.isFinite(value)) throw coreError(`${what} must be a number`, 'invalid_argument');
  if (Math.abs(value) > MAX_AMOUNT) throw coreError(`${what} is too large`, 'invalid_argument');
  return value;
}

function text(args: Json, key: string, command: string): string {
  const v = args[key];
  if (typeof v !== 'string') throw coreError(`${command}: "${key}" must be a string`, 'invalid_argument');
  return v;
}

export function installPos(core: CoreToExtend, initial: Partial<FakePos> = {}): FakePos {
  const pos: FakePos = {
    products: [], customers: [], services: [],
    cart: [], discount: 0, discountType: 'fixed', isResellerSale: false, markupType: null, removedLine: null, held: [],
    rewards: [], redeemedOption: null,
    ...initial,
  };
  let nextId = 1;
  const storeRow = () => core.state.stores.find((s) => s.id === core.state.activeStoreId) ?? {};
  const settings = () => {
    const s = storeRow();
    return {
      vat: typeof s.vat_percentage === 'number' ? s.vat_percentage : 0,
      allowWithout: s.allow_sale_without_stock === 1,
      stockLevels: s.display_stock_levels !== 0,
      upper: s.uppercase_display_enabled !== 0,
      loyalty: s.loyalty_program_enabled !== 0,
      markup: s.markup_sales_enabled === 1,
    };
  };
  const require = (key: string) => {
    if (!core.granted().includes(key)) throw coreError(`You do not have permission to do this (${key})`, 'permission_denied');
  };
  const canSee = () => core.granted().includes('view_stock_quantities');
  const product = (id: string) => pos.products.find((p) => p.id === id) ?? null;
  const nameOf = (row: { name?: unknown }) => displayName(String(row.name ?? ''), settings().upper);
  const lineProductId = (line: Json) => (typeof line.product_id === 'string' && line.product_id !== '' ? line.product_id : String(line.id));
  const recompute = (line: Json) => {
    line.subtotal = roundMoney(Number(line.unit_price) * Number(line.quantity));
  };

  const totals = () => {
    const subtotal = roundMoney(pos.cart.reduce((sum, l) => sum + Number(l.subtotal ?? 0), 0));
    const discountAmount =
      pos.discount < 0 || subtotal < 0 ? 0 : pos.discountType === 'percentage' ? roundMoney((pos.discount / 100) * subtotal) : roundMoney(pos.discount);
    const vat = settings().vat;
    const base = Math.max(0, subtotal - discountAmount);
    const tax = vat < 0 ? 0 : roundMoney((vat / 100) * base);
    return { subtotal, discountAmount, tax, total: roundMoney(Math.max(0, subtotal + tax - discountAmount)), vat };
  };

  const view = (notices: Json[] = []) => {
    const t = totals();
    const s = settings();
    return {
      cart: pos.cart.map((stored) => {
        const service = stored.item_type === 'service';
        const current = service ? pos.services.find((x) => x.id === stored.id) : product(lineProductId(stored));
        const shortBy = service || stored.is_spot_sourced === true ? 0 : Math.max(0, Number(stored.quantity) - Number(stored.stock ?? 0));
        return { ...stored, available: current !== undefined && current !== null, short_by: shortBy, display_name: nameOf(stored) };
      }),
      discount: pos.discount,
      discountType: pos.discountType,
      redeemedOption: pos.redeemedOption,
      isResellerSale: pos.isResellerSale,
      markupType: pos.markupType,
      subtotal: t.subtotal,
      discountAmount: t.discountAmount,
      calculatedDiscount: t.discountAmount,
      tax: t.tax,
      total: t.total,
      vatPercentage: t.vat,
      offers: { resellerSale: s.markup && pos.cart.length > 0, rewards: s.loyalty, stockLevels: s.stockLevels, saleWithoutStock: s.allowWithout },
      notices,
    };
  };

  const findLine = (id: string) => {
    const line = pos.cart.find((l) => l.id === id);
    if (!line) throw coreError('That item is no longer in the cart', 'not_found');
    return line;
  };

  const updateQuantity = (line: Json, quantity: number, notices: Json[]) => {
    if (quantity === 0) {
      removeLine(String(line.id), notices);
      return;
    }
    if (line.item_type !== 'service' && line.is_spot_sourced !== true) {
      const current = product(lineProductId(line));
      if (current === null) {
        if (quantity > Number(line.quantity))
          throw coreError(`${nameOf(line)} is no longer in the catalog; its quantity can only be lowered or removed`, 'conflict');
      } else if (quantity > current.stock) {
        if (!settings().allowWithout) throw coreError(insufficient(current.stock, canSee()), 'conflict');
        if (Number(line.quantity) <= current.stock) notices.push({ level: 'warning', message: backorder(current.stock, quantity, canSee()) });
      }
    }
    line.quantity = quantity;
    recompute(line);
  };

  const removeLine = (id: string, notices: Json[]) => {
    const line = findLine(id);
    pos.cart = pos.cart.filter((l) => l !== line);
    pos.removedLine = line;
    notices.push({ level: 'info', message: `${nameOf(line)} removed from cart`, action: 'undo' });
  };

  const clearCart = () => {
    pos.cart = [];
    pos.discount = 0;
    pos.redeemedOption = null;
    pos.isResellerSale = false;
    pos.markupType = null;
  };

  const cartCommand = (name: string, permission: string, run: (args: Json, notices: Json[]) => void) => {
    core.override(name, (args) => {
      require(permission);
      const before = structuredClone({
        cart: pos.cart, discount: pos.discount, discountType: pos.discountType, removed: pos.removedLine,
        reseller: pos.isResellerSale, markup: pos.markupType, redeemed: pos.redeemedOption,
      });
      const notices: Json[] = [];
      try {
        run(args, notices);
      } catch (error) {
        // A refusal changes nothing.
        pos.cart = before.cart;
        pos.discount = before.discount;
        pos.discountType = before.discountType;
        pos.removedLine = before.removed;
        pos.isResellerSale = before.reseller;
        pos.markupType = before.markup;
        pos.redeemedOption = before.redeemed;
        throw error;
      }
      return view(notices);
    });
  };

  cartCommand('pos.getCart', 'process_sales', () => {});
  cartCommand('pos.addToCart', 'process_sales', (args, notices) => {
    const units = args.quantity === undefined || args.quantity === null ? 1 : checkedQuantity(args.quantity, 1);
    const p = product(text(args, 'productId', 'pos.addToCart'));
    if (p === null) throw coreError('Product not found', 'not_found');
    const allowed = settings().allowWithout;
    const existing = pos.cart.find((l) => l.id === p.id);
    if (existing) {
      const wanted = Number(existing.quantity) + units;
      if (wanted > MAX_LINE_QUANTITY) throw coreError('Quantity is too large', 'invalid_argument');
      if (!allowed && existing.is_spot_sourced !== true && wanted > p.stock) throw coreError(insufficient(p.stock, canSee()), 'conflict');
      updateQuantity(existing, wanted, notices);
      return;
    }
    if (!(p.stock > 0) && !allowed) throw coreError('This item is out of stock', 'conflict');
    if (!allowed && units > p.stock) throw coreError(insufficient(p.stock, canSee()), 'conflict');
    const line: Json = { ...p, quantity: units, unit_price: p.unit_price, original_unit_price: p.unit_price, is_spot_sourced: false };
    recompute(line);
    pos.cart.push(line);
    if (p.stock > 0 && units <= p.stock) notices.push({ level: 'success', message: `${nameOf(p)} added to cart` });
    else notices.push({ level: 'warning', message: backorder(p.stock, units, canSee()) });
  });
  cartCommand('pos.addServiceToCart', 'process_sales', (args, notices) => {
    const units = args.quantity === undefined || args.quantity === null ? 1 : checkedQuantity(args.quantity, 1);
    const service = pos.services.find((s) => s.id === args.serviceId);
    if (!service) throw coreError('Service not found', 'not_found');
    const existing = pos.cart.find((l) => l.id === service.id);
    if (existing) {
      updateQuantity(existing, Number(existing.quantity) + units, notices);
      return;
    }
    const price = Math.max(0, service.price);
    const line: Json = {
      id: service.id, name: service.name, generic_name: service.category, strength: '', unit_price: price, original_unit_price: price,
      cost_price: 0, stock: null, quantity: units, item_type: 'service', is_spot_sourced: false, barcode: service.code, category_id: service.category,
    };
    recompute(line);
    pos.cart.push(line);
    notices.push({ level: 'success', message: `${nameOf(service)} added to cart` });
  });
  cartCommand('pos.updateQuantity', 'process_sales', (args, notices) => {
    const quantity = checkedQuantity(args.quantity, 0);
    updateQuantity(findLine(text(args, 'lineId', 'pos.updateQuantity')), quantity, notices);
  });
  cartCommand('pos.removeFromCart', 'process_sales', (args, notices) => removeLine(text(args, 'lineId', 'pos.removeFromCart'), notices));
  cartCommand('pos.undoRemoveFromCart', 'process_sales', () => {
    if (pos.removedLine === null) throw coreError('There is nothing to undo', 'not_found');
    const line = pos.removedLine;
    if (!pos.cart.some((l) => l.id === line.id)) pos.cart.push(line);
    pos.removedLine = null;
  });
  cartCommand('pos.clearCart', 'process_sales', () => clearCart());
  cartCommand('pos.setDiscount', 'apply_discounts', (args) => {
    const value = checkedAmount(args.value, 'Discount');
    if (value < 0) throw coreError('Discount cannot be below 0', 'invalid_argument');
    if (pos.discountType === 'percentage' && value > 100) throw coreError('A percentage discount cannot be above 100', 'invalid_argument');
    pos.discount = value;
    pos.redeemedOption = null;
  });
  cartCommand('pos.setDiscountType', 'apply_discounts', (args) => {
    const type = text(args, 'type', 'pos.setDiscountType');
    if (type !== 'fixed' && type !== 'percentage') throw coreError('Discount type must be "fixed" or "percentage"', 'invalid_argument');
    pos.discountType = type;
    pos.discount = 0;
    pos.redeemedOption = null;
  });
  const rewardCustomer = (args: Json, command: string) => {
    if (!settings().loyalty) throw coreError('The loyalty programme is off for this store', 'conflict');
    const customer = pos.customers.find((c) => c.id === text(args, 'customerId', command));
    if (!customer) throw coreError('Customer not found', 'not_found');
    return customer;
  };
  core.override('pos.getRewardChoices', (args) => {
    require('process_sales');
    const customer = rewardCustomer(args, 'pos.getRewardChoices');
    return {
      customerId: customer.id, firstName: customer.first_name, points: customer.loyalty_points,
      options: pos.rewards.map((r) => ({
        ...r, enabled: r.points_cost >= 100 && r.points_cost <= customer.loyalty_points,
        hint: r.points_cost < 100 ? 'Minimum redemption is 100 points' : null,
      })),
    };
  });
  cartCommand('pos.redeemReward', 'process_sales', (args) => {
    const customer = rewardCustomer(args, 'pos.redeemReward');
    const option = pos.rewards.find((r) => r.id === args.optionId);
    if (!option) throw coreError('Reward not found', 'not_found');
    if (option.points_cost < 100) throw coreError('Rewards must cost at least 100 points to redeem', 'invalid_argument');
    if (option.points_cost > customer.loyalty_points)
      throw coreError(`Customer only has ${customer.loyalty_points} unexpired points — this reward costs ${option.points_cost}`, 'conflict');
    pos.discount = option.discount_value;
    pos.discountType = 'fixed';
    pos.redeemedOption = { id: option.id, label: option.label, pointsCost: option.points_cost, discountValue: option.discount_value };
  });
  cartCommand('pos.clearRedemption', 'process_sales', () => {
    pos.discount = 0;
    pos.redeemedOption = null;
  });
  cartCommand('pos.setIsResellerSale', 'process_sales', (args) => {
    const on = args.value === true;
    if (on && !settings().markup) throw coreError('Reseller sales are not turned on for this store', 'conflict');
    pos.isResellerSale = on;
    if (!on) {
      pos.markupType = null;
      for (const line of pos.cart) {
        line.unit_price = line.original_unit_price;
        recompute(line);
      }
    }
  });
  cartCommand('pos.setMarkupType', 'process_sales', (args) => {
    const type = text(args, 'type', 'pos.setMarkupType');
    if (type !== 'reseller' && type !== 'store') throw coreError('Markup type must be "reseller" or "store"', 'invalid_argument');
    if (!pos.isResellerSale) throw coreError('Turn on the reseller sale first', 'conflict');
    pos.markupType = type;
  });

  core.override('pos.holdTransaction', (args) => {
    require('hold_sales');
    if (pos.cart.length === 0) throw coreError('The cart is empty', 'conflict');
    const customerId = typeof args.customerId === 'string' ? args.customerId : null;
    const customer = customerId === null ? null : pos.customers.find((c) => c.id === customerId);
    if (customer === undefined) throw coreError('Customer not found', 'not_found');
    const id = `held-${nextId++}`;
    pos.held.unshift({
      id, customer_id: customer?.id ?? null,
      customer_name: customer ? `${customer.first_name}${customer.last_name ? ` ${customer.last_name}` : ''}` : 'Walk-in Customer',
      items_json: JSON.stringify(pos.cart), total_amount: totals().total, discount: pos.discount, discount_type: pos.discountType,
      is_reseller_sale: pos.isResellerSale ? 1 : 0, markup_type: pos.isResellerSale ? pos.markupType : null,
      notes: typeof args.notes === 'string' ? args.notes : null, created_at: new Date(core.state.now ?? 0).toISOString(),
    });
    clearCart();
    return { ...view(), id, notices: [{ level: 'success', message: 'Transaction held successfully' }] };
  });
  const heldOf = (id: string) => {
    const row = pos.held.find((h) => h.id === id);
    if (!row) throw coreError('Held transaction not found', 'not_found');
    return row;
  };
  core.override('pos.getHeldTransactions', () => {
    require('process_sales');
    return pos.held.map((row) => {
      const { items_json, ...rest } = row;
      let items: Json[] = [];
      try {
        items = JSON.parse(items_json) as Json[];
      } catch {
        items = [];
      }
      return {
        ...rest, items, item_count: items.length,
        subtotal: roundMoney(items.reduce((sum, l) => sum + Number(l.subtotal ?? 0), 0)),
        customer_name: row.customer_name || 'Walk-in Customer',
      };
    });
  });
  core.override('pos.getHeldTransactionCount', () => {
    require('process_sales');
    return { count: pos.held.length };
  });
  core.override('pos.deleteHeldTransaction', (args) => {
    require('hold_sales');
    const row = heldOf(text(args, 'id', 'pos.deleteHeldTransaction'));
    pos.held = pos.held.filter((h) => h !== row);
    return { success: true, notices: [{ level: 'success', message: 'Held transaction discarded' }] };
  });
  core.override('pos.recallHeldTransaction', (args) => {
    require('hold_sales');
    const row = heldOf(text(args, 'id', 'pos.recallHeldTransaction'));
    if (pos.cart.length > 0 && args.replaceCart !== true)
      throw coreError(`Your current cart has ${pos.cart.length} item(s) that will be discarded.`, 'conflict');
    const reseller = row.is_reseller_sale === 1;
    let dropped = 0;
    let priceChanged = false;
    const lines: Json[] = [];
    for (const held of JSON.parse(row.items_json) as Json[]) {
      if (held.item_type === 'service') {
        lines.push({ ...held, stock: null });
        continue;
      }
      const current = product(lineProductId(held));
      if (current === null) {
        dropped += 1;
        continue;
      }
      const heldPrice = Number(held.unit_price);
      const listPrice = held.original_unit_price === undefined ? null : Number(held.original_unit_price);
      if (current.unit_price !== (listPrice ?? heldPrice)) priceChanged = true;
      const keep = reseller || held.is_spot_sourced === true;
      const price = !keep
        ? current.unit_price
        : listPrice === null
          ? Math.max(heldPrice, current.unit_price)
          : roundMoney(Math.max(0, current.unit_price + heldPrice - listPrice));
      const line: Json = { ...current, quantity: held.quantity, unit_price: price, original_unit_price: current.unit_price, is_spot_sourced: held.is_spot_sourced === true };
      recompute(line);
      lines.push(line);
    }
    pos.held = pos.held.filter((h) => h !== row);
    pos.cart = lines;
    pos.discount = row.discount ?? 0;
    pos.discountType = row.discount_type === 'percentage' ? 'percentage' : 'fixed';
    pos.isResellerSale = reseller;
    pos.markupType = reseller ? (row.markup_type === 'store' ? 'store' : 'reseller') : null;
    const notices: Json[] = [{ level: 'success', message: 'Transaction recalled' }];
    if (dropped > 0)
      notices.push({ level: 'warning', message: `${dropped} item(s) from this held sale are no longer available and were not restored.` });
    if (priceChanged)
      notices.push({ level: 'info', message: 'Some product prices have changed since this sale was held and were updated to current pricing.' });
    const customerId = row.customer_id !== null && pos.customers.some((c) => c.id === row.customer_id) ? row.customer_id : null;
    return { ...view(notices), customerId };
  });

  core.override('customers.searchCustomers', (args) => {
    require('process_sales');
    const term = String(args.term ?? '').trim().toLowerCase();
    const limit = typeof args.limit === 'number' ? args.limit : 50;
    if (limit < 1) throw coreError('The limit must be at least 1', 'invalid_argument');
    const rows = pos.customers
      .filter((c) => term === '' || `${c.first_name} ${c.last_name}`.toLowerCase().includes(term) || c.phone.toLowerCase().includes(term))
      .sort((a, b) => a.first_name.toLowerCase().localeCompare(b.first_name.toLowerCase()) || a.last_name.toLowerCase().localeCompare(b.last_name.toLowerCase()));
    return { customers: rows.slice(0, Math.min(limit, 200)) };
  });
  core.override('pos.getServices', (args) => {
    require('process_sales');
    const term = String(args.term ?? '').trim().toLowerCase();
    const category = String(args.category ?? '');
    return {
      results: pos.services
        .filter((s) => (category === '' || s.category === category) && (term === '' || [s.name, s.code, s.category].some((f) => f.toLowerCase().includes(term))))
        .map((s) => ({ ...s, price: Math.max(0, s.price) }))
        .sort((a, b) => a.name.toLowerCase().localeCompare(b.name.toLowerCase())),
    };
  });

  // A product as the search answers it, with its card's name and badge.
  const card = (p: FakeSaleProduct) => {
    const threshold = p.reorder_level > 0 ? p.reorder_level : 10;
    const level = p.stock <= 0 ? 'out' : p.stock <= threshold ? 'low' : 'in';
    const label = level !== 'out' && canSee() ? `${count(p.stock)} left` : { out: 'Out of stock', low: 'Low stock', in: 'In stock' }[level];
    return { ...p, display_name: nameOf(p), stock_level: level, stock_label: settings().stockLevels ? label : null };
  };

  // The product reads, simplified: the ranking and the groups are the search's
  // own tests; here the list is the products by name, filtered by category.
  core.override('pos.searchProducts', (args) => {
    const term = String(args.term ?? '').trim().toLowerCase();
    const results = pos.products
      .filter((p) => (args.categoryId == null || p.category_id === args.categoryId) && (term === '' || p.name.toLowerCase().includes(term)))
      .sort((a, b) => a.name.localeCompare(b.name))
      .map(card);
    return { results, total: results.length, isFuzzyFallback: false };
  });
  core.override('pos.lookupCode', (args) => {
    const code = String(args.code ?? '').trim().toLowerCase();
    const found = pos.products.find((p) => p.barcode.toLowerCase() === code || p.batch_number.toLowerCase() === code);
    return { product: found === undefined ? null : card(found) };
  });
  core.override('pos.getSuggestions', () => ({ results: [] }));
  core.override('pos.getProductGroups', (args) => ({
    suggestion: [], recent: [], common: [],
    groups: Object.fromEntries(((args.productIds as string[] | undefined) ?? []).map((id) => [id, 'standard'])),
  }));
  return pos;
}
