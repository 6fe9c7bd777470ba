// A small model of the daily close for the Reports screen's tests, laid over
// a FakeCore (and the checkout model's recorded sales) with `override`: the
// day's totals by payment method and account from the recorded sales, the
// refusals of the core, and no margins for sales staff. The checkout model
// keeps no line costs, so cost of goods is 0 here. contract/ replays its
// answers against the core.
type Json = Record<string, unknown>;

interface CoreToExtend {
  state: {
    stores: Json[];
    activeStoreId: string | null;
    paymentAccounts: Json[];
    signedIn: string | null;
    users: Array<{ id: string; role?: string }>;
  };
  override: (command: string, handler: (args: Json) => unknown) => void;
  granted: () => string[];
}

interface SalesSource {
  sales: Json[];
}

function coreError(message: string, code: string, field?: string): Error & { code: string } {
  return Object.assign(new Error(message), { code }, field !== undefined ? { field } : {});
}

const READERS = ['run_daily_close', 'view_reports', 'view_sales_history'];

function validDay(day: unknown): day is string {
  if (typeof day !== 'string' || !/^\d{4}-\d{2}-\d{2}$/.test(day)) return false;
  const d = new Date(`${day}T00:00:00.000Z`);
  return !Number.isNaN(d.getTime()) && d.toISOString().slice(0, 10) === day;
}

const line = (label: string, amount: number, link?: string) => ({ label, amount, ...(link ? { link } : {}) });
const breakdown = (lines: Array<{ amount: number }>) => ({ lines, total: lines.reduce((a, l) => a + l.amount, 0) });

export function installReports(core: CoreToExtend, source: SalesSource = { sales: [] }): void {
  const close = (args: Json) => {
    if (core.state.signedIn === null) throw coreError('Sign in to see the daily close', 'permission_denied');
    if (!READERS.some((k) => core.granted().includes(k)))
      throw coreError('You do not have permission to view the daily close', 'permission_denied');
    if (core.state.activeStoreId === null) throw coreError('No store is open on this device', 'not_found');
    if (typeof args.date !== 'string') throw coreError('reports.getDailyClose: "date" must be a string', 'invalid_argument');
    if (!validDay(args.date)) throw coreError('"date" must be a date as YYYY-MM-DD', 'invalid_argument', 'date');
    const day = args.date;
    const store = core.state.stores.find((s) => s.id === core.state.activeStoreId) ?? {};
    const sales = source.sales.filter((s) => String(s.transaction_date ?? '').slice(0, 10) === day);
    const b: Record<string, number> = { cash: 0, card: 0, transfer: 0, credit: 0, other: 0 };
    let total = 0;
    for (const s of sales) {
      const amount = Number(s.total_amount);
      total += amount;
      const m = String(s.payment_method).toLowerCase();
      const bucket = m === 'mobile' ? 'transfer' : m in b ? m : 'other';
      b[bucket]! += amount;
    }
    const role = core.state.users.find((u) => u.id === core.state.signedIn)?.role;
    const link = `/expenses?from=${day}&to=${day}`;
    const answer: Json = {
      date: day,
      window: { from: `${day}T00:00:00.000Z`, to: `${day}T23:59:59.999Z` },
      storeName: (store.name as string) || 'Store',
      currency: (store.currency as string) || 'NGN',
      salesCount: sales.length, total, grossSales: total, ...b, refunds: 0, cashSales: b.cash, cashRefunds: 0,
      cashExpenses: 0, tax: 0, cardAccounts: [], transferAccounts: [],
      netCash: breakdown([line('Cash taken in sales', b.cash!), line('Cash refunded on returns', 0), line('Cash expenses paid out', 0, link)]),
      topProducts: [],
      showProfit: role !== 'sales_staff',
    };
    if (role !== 'sales_staff') {
      const profit = [line('Sales', total), line('Refunds', 0), line('VAT / tax collected (not yours to keep)', 0),
        line('Cost of goods sold, minus returned stock', 0)];
      Object.assign(answer, {
        costOfGoods: 0, resellerPayouts: 0, dayExpenses: 0, profit: breakdown(profit),
        profitAfterExpenses: breakdown([...profit, line('Expenses for this day', 0, link)]),
      });
    }
    return answer;
  };
  core.override('reports.getDailyClose', close);
  // The day's lists: the close's own checks, then the method, then the term
  // over the receipt number and the line names. No returns module is
  // installed, so the refund list is empty as the core's is.
  core.override('reports.getDailyCloseData', (args) => {
    close(args);
    for (const key of ['method', 'term'])
      if (args[key] !== undefined && args[key] !== null && typeof args[key] !== 'string')
        throw coreError(`Invalid argument \`${key}\` for command reports.getDailyCloseData: expected a string`, 'invalid_argument');
    const method = String(args.method ?? 'all').trim().toLowerCase() || 'all';
    if (!LIST_METHODS.includes(method))
      throw coreError('Payment method must be one of all, cash, card, transfer, credit or mixed', 'invalid_argument', 'method');
    const term = String(args.term ?? '').trim().toLowerCase();
    const day = String(args.date);
    const has = (text: unknown) => term === '' || String(text ?? '').toLowerCase().includes(term);
    const sales = source.sales
      .filter((s) => String(s.transaction_date ?? '').slice(0, 10) === day)
      .filter((s) => method === 'all' || String(s.payment_method ?? '').toLowerCase() === method)
      .map((s) => ({
        id: s.id, transaction_number: s.transaction_number, transaction_date: s.transaction_date,
        payment_method: s.payment_method, total_amount: s.total_amount, item_names: (s.item_names as string[] | undefined) ?? [],
      }))
      .filter((s) => has(s.transaction_number) || s.item_names.some(has))
      .sort((a, b) => String(a.transaction_date).localeCompare(String(b.transaction_date)));
    return { date: day, sales, returns: [] };
  });
}

const LIST_METHODS = ['all', 'cash', 'card', 'transfer', 'credit', 'mixed'];
