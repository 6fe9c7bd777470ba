// Runs the scenarios over the model and writes down what it answered, in
// the form the C++ replay reads: for each scenario the rows the database
// starts with (the model's own state) and each step with its answer.
import { installFakeCore, type FakeState } from '../../fakeCore';
import { installCheckout } from '../../fakeCheckout';
import { installCustomers } from '../../fakeCustomers';
import { installReceipts } from '../../fakeReceipts';
import { installReports } from '../../fakeReports';
import { installInventory } from '../../fakeInventory';
import { installPos, type FakePos } from '../../fakePos';
import { installProcurement } from '../../fakeProcurement';
import { SCENARIOS, contractGroups, type Scenario, type Step } from './scenarios';

type Json = unknown;

/** Fields whose values change from run to run; both sides write them as "<time>". */
export const TIME_FIELDS = ['created_at', 'updated_at', 'last_login'];

export interface RecordedStep extends Step {
  answer: Json;
}
export interface RecordedScenario {
  name: string;
  fixture: {
    activeStoreId: string | null;
    stores: Record<string, unknown>[];
    users: Record<string, unknown>[];
    groups: Record<string, unknown>[];
    paymentAccounts: Record<string, unknown>[];
    defaultPaymentAccounts: Record<string, string>;
    /** Rows of the till's tables (products, their batches, customers) as a pull would write them. */
    rows: Record<string, Record<string, unknown>[]>;
  };
  steps: RecordedStep[];
}
export interface Recording {
  timeFields: string[];
  scenarios: RecordedScenario[];
}

function normalise(value: Json, captured: Map<string, string>): Json {
  if (typeof value === 'string') {
    for (const [name, v] of captured) if (value === v) return `$${name}`;
    return value;
  }
  if (Array.isArray(value)) return value.map((v) => normalise(v, captured));
  if (value !== null && typeof value === 'object') {
    const out: Record<string, Json> = {};
    for (const [k, v] of Object.entries(value)) out[k] = TIME_FIELDS.includes(k) && typeof v === 'string' ? '<time>' : normalise(v, captured);
    return out;
  }
  return value;
}

function resolve(value: Json, captured: Map<string, string>): Json {
  if (typeof value === 'string' && value.startsWith('$')) return captured.get(value.slice(1)) ?? value;
  if (Array.isArray(value)) return value.map((v) => resolve(v, captured));
  if (value !== null && typeof value === 'object')
    return Object.fromEntries(Object.entries(value).map(([k, v]) => [k, resolve(v, captured)]));
  return value;
}

function pick(answer: Json, path: string): Json {
  return path.split('.').reduce<Json>((v, k) => (v !== null && typeof v === 'object' ? (v as Record<string, Json>)[k] : undefined), answer);
}

// The till model's products, customers and services as the database holds
// them: a product row with one batch of its stock at its cost, and customer
// and service rows of the active store.
function tillRows(pos: FakePos, storeId: string | null): Record<string, Record<string, unknown>[]> {
  const at = '2026-01-01T00:00:00.000Z';
  const products = pos.products.map((p) => ({
    id: p.id, name: p.name, generic_name: p.generic_name || null, strength: p.strength || null, selling_price: p.unit_price,
    reorder_level: p.reorder_level, barcode: p.barcode || null, store_id: storeId, created_at: at,
  }));
  const batches = pos.products
    .filter((p) => p.stock !== 0)
    .map((p) => ({ id: `${p.id}-b1`, product_id: p.id, batch_number: p.batch_number, quantity: p.stock, cost_price: p.cost_price, store_id: storeId, created_at: at }));
  const customers = pos.customers.map((c) => ({ ...c, store_id: storeId }));
  const services = pos.services.map((sv) => ({ ...sv, code: sv.code || null, category: sv.category || null, store_id: storeId }));
  return { products, stock_batches: batches, customers, services };
}

function fixtureOf(state: FakeState): Omit<RecordedScenario['fixture'], 'rows'> {
  // A user without a group points at its role's default group, as seeding
  // leaves it in the database.
  const users = state.users.map((u) => {
    const { pin, ...rest } = u;
    const group =
      u.permission_group_id ??
      state.groups.find((g) => g.is_default === 1 && g.based_on_role === u.role && g.store_id === u.store_id)?.id ??
      null;
    return { ...rest, email: u.email ?? null, pin, permission_group_id: group };
  });
  return {
    activeStoreId: state.activeStoreId,
    stores: state.stores,
    users,
    groups: state.groups.map((g) => ({ ...g })),
    paymentAccounts: state.paymentAccounts,
    defaultPaymentAccounts: state.defaults,
  };
}

async function recordOne(scenario: Scenario): Promise<RecordedScenario> {
  // The replay starts from a fresh database, which no cloud account is linked to.
  const core = installFakeCore({ groups: contractGroups(), cloudLinked: false });
  const inventory = installInventory(core);
  // The order screens buy the inventory's products: one list, so a product a step creates can be ordered.
  installProcurement(core, { products: inventory.products });
  // The till model holds the cart; the checkout model reads and clears it through the commands.
  const checkout = installCheckout(core, {}, { read: () => core.stub.invoke('pos.getCart'), clear: () => core.stub.invoke('pos.clearCart') });
  installReports(core, checkout);
  const pos = installPos(core, structuredClone(scenario.pos ?? {}));
  installCustomers(core, pos.customers);
  installReceipts(core);
  Object.assign(core.state, scenario.state?.(core.state) ?? {});
  // A copy: the steps change the model's own lists, and the fixture is what it held before them.
  const fixture = structuredClone({ ...fixtureOf(core.state), rows: tillRows(pos, core.state.activeStoreId) });
  const captured = new Map<string, string>();
  const steps: RecordedStep[] = [];
  for (const step of scenario.steps) {
    let answer: Json;
    try {
      answer = await core.stub.invoke(step.command, resolve(step.args ?? {}, captured));
    } catch (reason) {
      const error = reason as Error & { code?: string; field?: string };
      answer = { error: { message: error.message, code: error.code ?? 'internal', ...(error.field !== undefined ? { field: error.field } : {}) } };
    }
    for (const [name, path] of Object.entries(step.capture ?? {})) {
      const value = pick(answer, path);
      if (typeof value === 'string') captured.set(name, value);
    }
    steps.push({ ...step, answer: normalise(answer, captured) });
  }
  return { name: scenario.name, fixture, steps };
}

export async function record(): Promise<Recording> {
  const scenarios: RecordedScenario[] = [];
  for (const scenario of SCENARIOS) scenarios.push(await recordOne(scenario));
  return { timeFields: TIME_FIELDS, scenarios };
}
