// A small model of the customer commands for the customers screen's tests,
// laid over a FakeCore with `override`. It shares the till model's customer
// rows (fakePos.ts), so a sale and a payment see the same balance. The rules
// it models follow the core exactly (contract/ replays them): the order of
// the permission checks, the refusals of a payment and their messages, and
// the balance a payment leaves. Settling the customer's sales, the directory's
// sums and the list matcher are given as data by the test.
import { roundMoney } from './fakeCheckout';
import type { FakeCustomer } from './fakePos';

type Json = Record<string, unknown>;

interface CoreToExtend {
  granted: () => string[];
  override: (command: string, handler: (args: Json) => unknown) => void;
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
}

const METHODS = ['cash', 'card', 'transfer'];

export function installCustomers(core: CoreToExtend, customers: FakeCustomer[], directory: Json[] = []): FakeCustomers {
  const model: FakeCustomers = { customers, directory, payments: [] };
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
  core.override('customers.getCustomerTransactions', () => ({ transactions: [], isFuzzyFallback: false }));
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
