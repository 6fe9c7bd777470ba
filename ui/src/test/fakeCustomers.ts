// A small model of the customer commands for the customers screen's tests,
// laid over a FakeCore with `override`. It shares the till model's customer
// rows (fakePos.ts), so a sale and a payment see the same balance. The rules
// it models follow the core exactly (contract/ replays them): the order of
// the permission checks, the refusals of a payment and their messages, and
// the balance a payment leaves, the edit form's refusals in the core's order
// (keys sorted, unknown keys first), the default tiers and rewards shown while
// a store has none, and the overview's counts and tier shares. Settling the
// customer's sales, the directory's sums, the list matcher, points expiry and
// the 30-day engagement figures are given as data by the test.
import { roundMoney } from './fakeCheckout';
import type { FakeCustomer } from './fakePos';

type Json = Record<string, unknown>;

interface CoreToExtend {
  granted: () => string[];
  override: (command: string, handler: (args: Json) => unknown) => void;
  state?: { stores: Json[]; activeStoreId: string | null };
}

function coreError(message: string, code: string, field?: string): Error & { code: string } {
  return Object.assign(new Error(message), { code }, field !== undefined ? { field } : {});
}

export interface FakeCustomers {
  /** The till model's rows. */
  customers: FakeCustomer[];
  /** What customers.getCustomers answers, beyond the rows' own fields. */
  directory: Json[];
  payments: Json[];
  /** Customer sales as customers.getCustomerTransactions answers them. */
  transactions: Json[];
  /** Ledger rows: {customer_id, points, type, created_at}. */
  ledger: Json[];
  /** Points the expiry rule would write off, by customer (0 when absent). */
  expiring: Record<string, number>;
  engagement: Json;
}

const FIRST_NAME_REQUIRED = "Please enter the customer's first name";
const FORM_COLUMNS: Record<string, string> = {
  firstName: 'first_name', lastName: 'last_name', email: 'email', phone: 'phone', address: 'address',
  dateOfBirth: 'date_of_birth', gender: 'gender', allergies: 'allergies', medicalConditions: 'medical_conditions',
};

const DEFAULT_TIERS = (pharmacy: boolean) => [
  { name: 'Bronze', min_spend: 0, points_multiplier: 1, benefits: ['Basic rewards', 'Birthday discount 5%'], color: 'bg-amber-600' },
  { name: 'Silver', min_spend: 100000, points_multiplier: 1.5, benefits: ['Enhanced rewards', 'Birthday discount 10%', 'Priority support'], color: 'bg-gray-400' },
  { name: 'Gold', min_spend: 300000, points_multiplier: 2, benefits: ['Premium rewards', 'Birthday discount 15%', 'Exclusive offers'], color: 'bg-yellow-500' },
  {
    name: 'Platinum', min_spend: 500000, points_multiplier: 3,
    benefits: ['VIP rewards', 'Birthday discount 20%', pharmacy ? 'Personal specialist' : 'Shopping assistant', 'Early access'], color: 'bg-purple-600',
  },
].map((t) => ({ id: null, ...t, sort_order: null }));

const DEFAULT_REWARDS = (s: string) => [
  { label: `${s}500 Discount`, points_cost: 500, discount_value: 500, description: `Get ${s}500 off your next purchase`, icon_key: 'tag' },
  { label: `${s}1,000 Discount`, points_cost: 900, discount_value: 1000, description: `Get ${s}1,000 off your next purchase`, icon_key: 'tag' },
  { label: 'Free Delivery', points_cost: 200, discount_value: 0, description: 'Free delivery on your next order', icon_key: 'truck' },
].map((r) => ({ id: null, ...r, is_active: 1, sort_order: null }));

/** A YYYY-MM-DD that names a real day. */
function isDay(text: string): boolean {
  if (!/^\d{4}-\d{2}-\d{2}$/.test(text)) return false;
  const at = new Date(`${text}T00:00:00Z`);
  return !Number.isNaN(at.getTime()) && at.toISOString().slice(0, 10) === text;
}

const METHODS = ['cash', 'card', 'transfer'];

export function installCustomers(core: CoreToExtend, customers: FakeCustomer[], directory: Json[] = []): FakeCustomers {
  const model: FakeCustomers = {
    customers, directory, payments: [], transactions: [], ledger: [], expiring: {},
    engagement: { retentionRate: 0, avgVisits: 0, avgTransactionValue: 0 },
  };
  const require = (key: string) => {
    if (!core.granted().includes(key)) throw coreError(`You do not have permission to do this (${key})`, 'permission_denied');
  };
  const idOf = (command: string, args: Json) => {
    if (typeof args.customerId !== 'string') throw coreError(`${command}: "customerId" must be a string`, 'invalid_argument');
    return args.customerId;
  };
  const find = (id: string) => model.customers.find((c) => c.id === id) ?? null;

  core.override('customers.getCustomerById', (args) => {
    const c = find(idOf('customers.getCustomerById', args));
    return { customer: c ? { id: c.id, first_name: c.first_name, last_name: c.last_name, outstanding_balance: c.outstanding_balance } : null };
  });
  core.override('customers.getCustomerBalance', (args) => {
    require('view_customer_balances');
    const c = find(idOf('customers.getCustomerBalance', args));
    if (!c) throw coreError('Customer not found', 'not_found');
    return { balances: [{ id: c.id, balance: c.outstanding_balance }] };
  });
  core.override('customers.getCustomers', () => {
    const seesBalances = core.granted().includes('view_customer_balances');
    const rows = model.directory.map((row) => {
      const own = find(String(row.id));
      const out: Json = { ...row, outstanding_balance: own?.outstanding_balance ?? row.outstanding_balance };
      if (!seesBalances) delete out.outstanding_balance;
      return out;
    });
    return { customers: rows, isFuzzyFallback: false };
  });
  core.override('customers.getCustomerTransactions', (args) => ({
    transactions: model.transactions.filter((t) => typeof args.customerId !== 'string' || t.customer_id === args.customerId),
    isFuzzyFallback: false,
  }));
  const tierOf = (c: FakeCustomer) => String(model.directory.find((d) => d.id === c.id)?.tier ?? 'Bronze');
  core.override('customers.getCustomerOverview', () => {
    const total = model.customers.length;
    const points = model.customers.reduce((sum, c) => sum + c.loyalty_points, 0);
    const members = model.customers.filter((c) => c.loyalty_points > 0).length;
    const segmentation = DEFAULT_TIERS(true)
      .reverse()
      .map((t) => {
        const count = model.customers.filter((c) => tierOf(c) === t.name).length;
        return { tier: t.name, color: t.color, count, percent: total > 0 ? Math.round((count / total) * 100) : 0 };
      });
    return {
      totalCustomers: total, loyaltyMembers: members, totalPoints: points,
      avgPointsPerMember: members > 0 ? Math.round(points / members) : 0, segmentation, engagement: model.engagement,
    };
  });
  const pharmacy = () => {
    const store = core.state?.stores.find((s) => s.id === core.state?.activeStoreId);
    return !store || !store.store_type || store.store_type === 'pharmacy';
  };
  core.override('customers.getLoyaltyTiers', () => ({ tiers: [], shown: DEFAULT_TIERS(pharmacy()), usesDefaults: true }));
  core.override('customers.getLoyaltyRedemptionOptions', (args) => ({
    options: [], shown: DEFAULT_REWARDS(typeof args.currencySymbol === 'string' ? args.currencySymbol : ''), usesDefaults: true,
  }));
  core.override('customers.getCustomerLoyaltyLedger', (args) => {
    const id = idOf('customers.getCustomerLoyaltyLedger', args);
    const c = find(id);
    if (!c) throw coreError('Customer not found', 'not_found');
    const entries = model.ledger
      .filter((e) => e.customer_id === id)
      .map((e) => ({ points: e.points, type: e.type, created_at: e.created_at ?? null }))
      .sort((a, b) => (a.created_at === null ? 1 : b.created_at === null ? -1 : String(a.created_at).localeCompare(String(b.created_at))));
    return { entries, points: c.loyalty_points, unexpiredPoints: Math.max(0, c.loyalty_points - (model.expiring[id] ?? 0)) };
  });
  core.override('customers.updateCustomer', (args) => {
    require('manage_customers');
    const id = idOf('customers.updateCustomer', args);
    const given = args.fields;
    if (typeof given !== 'object' || given === null || Array.isArray(given))
      throw coreError('Invalid argument `fields` for command customers.updateCustomer: expected an object', 'invalid_argument');
    const fields = given as Json;
    const keys = Object.keys(fields).sort();
    for (const key of keys) if (!(key in FORM_COLUMNS)) throw coreError(`Unknown customer field "${key}"`, 'invalid_argument', key);
    // The core judges the columns in their sorted order and names the form's key.
    const byColumn = keys.map((key) => [FORM_COLUMNS[key]!, key] as const).sort(([a], [b]) => a.localeCompare(b));
    const changes: Json = {};
    for (const [column, key] of byColumn) {
      const v = fields[key];
      if (v !== null && typeof v !== 'string') throw coreError(`"${column}" must be text`, 'invalid_argument', key);
      const text = typeof v === 'string' ? v.trim() : '';
      if (key === 'firstName' && text === '') throw coreError(FIRST_NAME_REQUIRED, 'invalid_argument', key);
      if (key === 'dateOfBirth' && text !== '' && !isDay(text))
        throw coreError('Date of birth must be a date (YYYY-MM-DD)', 'invalid_argument', key);
      if (key === 'gender' && text !== '' && !['male', 'female', 'other'].includes(text.toLowerCase()))
        throw coreError('Gender must be male, female or other', 'invalid_argument', key);
      changes[key] = v === null || (text === '' && (key === 'dateOfBirth' || key === 'gender')) ? null : text;
    }
    if (typeof changes.dateOfBirth === 'string' && changes.dateOfBirth > new Date().toISOString().slice(0, 10))
      throw coreError('Date of birth cannot be in the future', 'invalid_argument', 'dateOfBirth');
    const c = find(id);
    if (!c) throw coreError('Customer not found', 'not_found');
    if (typeof changes.firstName === 'string') c.first_name = changes.firstName;
    if ('lastName' in changes) c.last_name = String(changes.lastName ?? '');
    if ('phone' in changes) c.phone = String(changes.phone ?? '');
    const row = model.directory.find((d) => d.id === id);
    if (row) {
      for (const [key, to] of [['firstName', 'firstName'], ['lastName', 'lastName'], ['email', 'email'], ['phone', 'phone'], ['address', 'address'], ['dateOfBirth', 'birthday']] as const)
        if (key in changes) row[to] = changes[key] ?? (to === 'birthday' ? null : '');
      row.name = `${String(row.firstName ?? '')} ${String(row.lastName ?? '')}`.trim();
    }
    return { success: true };
  });
  core.override('customers.recordCustomerPayment', (args) => {
    require('manage_customers');
    require('view_customer_balances');
    const id = idOf('customers.recordCustomerPayment', args);
    if (typeof args.amount !== 'number') throw coreError('Payment amount must be a number', 'invalid_argument', 'amount');
    const raw = args.amount;
    if (!Number.isFinite(raw) || raw <= 0 || raw > 1e12) throw coreError('Enter a payment amount above 0', 'invalid_argument', 'amount');
    const amount = roundMoney(raw);
    if (amount <= 0) throw coreError('Enter a payment amount above 0', 'invalid_argument', 'amount');
    const method = args.method === undefined || args.method === null ? 'cash' : args.method;
    if (typeof method !== 'string' || !METHODS.includes(method))
      throw coreError('Payment method must be cash, card or transfer', 'invalid_argument', 'method');
    const c = find(id);
    if (!c) throw coreError('Customer not found', 'not_found');
    const balance = roundMoney(c.outstanding_balance);
    if (amount > balance)
      throw coreError(`Payment cannot exceed the outstanding balance of ${balance.toFixed(2)}.`, 'invalid_argument', 'amount');
    const left = c.outstanding_balance - amount;
    c.outstanding_balance = left <= 0.01 ? 0 : roundMoney(left);
    model.payments.push({ customer_id: id, amount, payment_method: method, notes: String(args.notes ?? '').trim() || null });
    return { balance: c.outstanding_balance };
  });
  return model;
}
