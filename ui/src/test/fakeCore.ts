// A small model of the core behind the bridge for screen tests of sign-in,
// settings, roles and the first run: users with PINs and a lockout, the
// session, the active store and its profile, payment accounts, permission
// groups, the cloud calls of the settings screens, and the Setup tab's flows
// with the store wizard. Each command answers like the core does
// (values, or an Error with the core's message and code), so screens run
// unchanged above it; contract/ replays its answers against the real core,
// so a rule modelled here cannot drift from the core's unnoticed. Tests
// change `state`, override one command with `override`, and read what was
// sent with `calls`.
import { vi } from 'vitest';

// The host's own answers to the page root's start-up commands (as in
// nativeStub.ts; test helpers do not import one another).
const ROOT_COMMANDS: Record<string, Handler> = {
  'plugin:sql|load': () => 'sqlite:kelvane.db',
  set_nav_bar_light: () => null,
  'plugin:window|is_maximized': () => false,
};

function hostError(message: string, code: string, field?: string): Error & { code: string } {
  return Object.assign(new Error(message), { code }, field !== undefined ? { field } : {});
}

// The store profile's text rules (settings/profile_fields): limits in
// characters, the kinds stored trimmed, and what an e-mail and a phone are.
const TEXT_RULES: Record<string, { label: string; max: number; kind?: 'name' | 'email' | 'phone' }> = {
  name: { label: 'Business Name', max: 120, kind: 'name' },
  address: { label: 'Address', max: 300 },
  phone: { label: 'Phone Number', max: 30, kind: 'phone' },
  email: { label: 'Email', max: 254, kind: 'email' },
  location: { label: 'Location', max: 300 },
  pcn_license: { label: 'PCN License Number', max: 60 },
  registration_number: { label: 'Business Registration / CAC Number', max: 60 },
  tax_number: { label: 'Tax / VAT Number', max: 60 },
};
const PERCENT_LABELS: Record<string, string> = { vat_percentage: 'VAT Percentage', reseller_commission_percentage: 'Reseller Commission' };
const EMAIL_TEXT = 'Enter a valid email address, like name@example.com';
const PHONE_TEXT = 'Enter a phone number of 7 to 15 digits; only spaces, +, -, ( and ) may go between them';
const LOGO_TEXT = 'This file is not an image. Choose a PNG, JPG, GIF, WebP or SVG file.';
const LOGO_SIGNATURES: Array<[string, string]> = [
  ['iVBORw0KGgo', 'image/png'],
  ['/9j/', 'image/jpeg'],
  ['R0lGOD', 'image/gif'],
  ['PHN2Zy', 'image/svg+xml'],
];

/** The changes as the core stores them, or the core's refusal of the first field that breaks a rule. */
function checkProfileFields(changes: Json): Json {
  const out: Json = { ...changes };
  for (const [key, value] of Object.entries(changes)) {
    const rule = TEXT_RULES[key];
    if (rule !== undefined && (typeof value === 'string' || value === null)) {
      const text = typeof value === 'string' && rule.kind !== undefined ? value.trim() : value;
      if (rule.kind === 'name' && (text === null || text === '')) throw hostError(`${rule.label} cannot be empty`, 'invalid_argument', key);
      if (typeof text === 'string' && [...text].length > rule.max)
        throw hostError(`${rule.label} can be at most ${rule.max} characters`, 'invalid_argument', key);
      if (rule.kind === 'email' && typeof text === 'string' && text !== '' && !/^[^@\s,;<>"]+@[^@\s,;<>".-][^@\s,;<>"]*\.[^@\s,;<>".]{2,}$/.test(text))
        throw hostError(EMAIL_TEXT, 'invalid_argument', key);
      if (rule.kind === 'phone' && typeof text === 'string' && text !== '') {
        const digits = text.replace(/\D/g, '').length;
        if (!/^\+?[0-9 ()\-.]*$/.test(text) || digits < 7 || digits > 15) throw hostError(PHONE_TEXT, 'invalid_argument', key);
      }
      out[key] = text;
    }
    const percent = PERCENT_LABELS[key];
    if (percent !== undefined && typeof value === 'number' && (value < 0 || value > 100))
      throw hostError(`${percent} must be between 0 and 100`, 'invalid_argument', key);
    if (key === 'logo_url' && typeof value === 'string' && value !== '') {
      // The model knows a file by its first bytes only; the core also reads the size.
      const payload = value.slice(value.indexOf(';base64,') + 8);
      const match = value.startsWith('data:image/') ? LOGO_SIGNATURES.find(([start]) => payload.startsWith(start)) : undefined;
      if (match === undefined) throw hostError(LOGO_TEXT, 'invalid_argument', key);
      out[key] = `data:${match[1]};base64,${payload}`;
    }
  }
  return out;
}

interface NativeStub {
  invoke: ReturnType<typeof vi.fn<(command: string, args?: unknown) => Promise<unknown>>>;
  calls: () => Array<[string, unknown]>;
}

function installNative(handlers: Record<string, Handler>): NativeStub {
  const invoke = vi.fn(async (command: string, args?: unknown) => {
    const handler = handlers[command];
    if (handler === undefined) throw hostError(`Command ${command} is not allowed for this window`, 'permission_denied');
    return handler((args ?? {}) as Json);
  });
  window.__KELVANE_NATIVE__ = { platform: 'linux', version: '0.0.43', invoke };
  return { invoke, calls: () => invoke.mock.calls.map(([c, a]) => [c, a] as [string, unknown]) };
}

type Json = Record<string, unknown>;
type Handler = (args: Json) => unknown;

export interface FakeUser {
  id: string;
  username: string;
  first_name: string;
  last_name: string;
  role: string;
  store_id: string | null;
  pin: string;
  email?: string | null;
  /** Without one, the user points at the default group of its role, as seeding does. */
  permission_group_id?: string | null;
}

export interface FakeGroup {
  id: string;
  store_id: string;
  name: string;
  based_on_role: string;
  is_default: number;
  permissions: string[];
  created_at?: string | null;
  updated_at?: string | null;
}

// The core's permission catalogue: key, label, category (index into
// CATEGORIES) and the default grants per role in the order of ROLES ('x'
// granted). The contract replay compares the catalogue command's answer, so
// this copy cannot fall behind the core unnoticed.
const ROLES = ['admin', 'manager', 'specialist', 'sales_staff', 'auditor'];
const CATEGORIES = ['Sales & POS', 'Inventory & Stock', 'Prescriptions', 'Customers & Loyalty', 'Reports & Activity', 'Expenses', 'Staff & Groups', 'Store & Settings'];
const STOCK_QUANTITIES_DESCRIPTION =
  "Hides stock numbers on selling and browsing screens. Staff still see 'In stock', 'Low stock' and 'Out of stock'. Staff who can count, adjust or receive stock, view stock history or view reports still see quantities on those screens. This hides numbers from view; it does not encrypt the till's data. It takes effect on each till once that till is updated.";
const CATALOG_ROWS: [string, string, number, string, string?][] = [
  ['process_sales', 'Process Sales', 0, 'xxxx.'],
  ['apply_discounts', 'Apply Discounts', 0, 'xx...'],
  ['void_refund_sales', 'Void / Refund Sales', 0, 'xx...'],
  ['override_price', 'Override Price at Checkout', 0, 'xx.x.'],
  ['hold_sales', 'Hold / Resume a Sale', 0, 'xxxx.'],
  ['view_sales_history', 'View Sales History', 0, 'xxxxx'],
  ['reprint_receipt', 'Reprint / Re-send a Receipt', 0, 'xx.x.'],
  ['run_daily_close', 'Run Daily Close (End of Day)', 0, 'xx...'],
  ['manage_products', 'Manage Products & Categories', 1, 'xxx..'],
  ['adjust_stock_counts', 'Adjust Stock Counts', 1, 'xxx..'],
  ['manage_purchase_orders', 'Manage Purchase Orders', 1, 'xxx..'],
  ['receive_purchase_orders', 'Receive Purchase Orders', 1, 'xxx..'],
  ['manage_suppliers', 'Manage Suppliers', 1, 'xxx..'],
  ['request_stock_transfers', 'Request Stock Transfers', 1, 'xxxx.'],
  ['approve_stock_transfers', 'Review Stock Transfers', 1, 'xx...'],
  ['view_cost_fields', 'View Cost & Margin Fields', 1, 'xxx.x'],
  ['edit_product_cost', 'Edit Product Cost Price', 1, 'xxx..'],
  ['edit_product_price', 'Edit Product Selling Price', 1, 'xxx..'],
  ['delete_products', 'Delete Products', 1, 'xx...'],
  ['perform_stock_audit', 'Perform Stock Audit (Physical Count)', 1, 'xxx..'],
  ['view_stock_adjustment_history', 'View Stock Adjustment History', 1, 'xxx.x'],
  ['print_product_labels', 'Print Product Labels & Tags', 1, 'xxx..'],
  ['export_product_list', 'Export Product List', 1, 'xxx.x'],
  ['view_suppliers', 'View Supplier Details', 1, 'xxx.x'],
  ['delete_suppliers', 'Delete Suppliers', 1, 'xx...'],
  ['view_stock_quantities', 'View Stock Quantities', 1, 'xxxxx', STOCK_QUANTITIES_DESCRIPTION],
  ['dispense_prescriptions', 'Dispense Prescriptions', 2, 'xxx..'],
  ['manage_prescriptions', 'Manage Prescription Records', 2, 'xxx..'],
  ['manage_customers', 'Manage Customers', 3, 'xxxx.'],
  ['manage_loyalty', 'Manage Loyalty Program', 3, 'xx...'],
  ['delete_customers', 'Delete Customers', 3, 'xx...'],
  ['view_customer_balances', 'View Customer Account Balances', 3, 'xxxxx'],
  ['view_reports', 'View Reports & Analytics', 4, 'xx..x'],
  ['export_reports', 'Export / Print Reports', 4, 'xx..x'],
  ['view_activity_log', 'View Activity Log', 4, 'x....'],
  ['view_dashboard', 'View Dashboard Overview', 4, 'xxxxx'],
  ['view_financial_reports', 'View Financial Reports (P&L, Margins)', 4, 'xx..x'],
  ['record_expenses', 'Record Expenses', 5, 'xxxx.'],
  ['view_all_expenses', 'View All Expenses', 5, 'xx..x'],
  ['manage_staff', 'Manage Staff', 6, 'xx...'],
  ['manage_roles_permissions', 'Manage Roles & Permission Groups', 6, 'x....'],
  ['manage_store_settings', 'Manage Store Settings', 7, 'xx...'],
  ['manage_payment_accounts', 'Manage Payment Accounts', 7, 'xx...'],
  ['manage_online_store', 'Manage Online Store', 7, 'xx...'],
  ['backup_restore_data', 'Backup / Restore Local Data', 7, 'xx...'],
  ['manage_device_settings', "Manage This Device's Settings", 7, 'xxx..'],
  ['install_app_updates', 'Install App Updates', 7, 'xx...'],
  ['factory_reset', 'Factory Reset Device', 7, 'x....'],
];
const NOT_ENFORCED = ['view_dashboard'];
export const CATALOG = {
  version: 3,
  permissions: CATALOG_ROWS.map(([key, label, category, , description]) => ({
    key, label, category: CATEGORIES[category]!, enforced: !NOT_ENFORCED.includes(key), ...(description !== undefined ? { description } : {}),
  })),
  categories: CATEGORIES,
  defaults: Object.fromEntries(ROLES.map((role, i) => [role, CATALOG_ROWS.filter((row) => row[3][i] === 'x').map(([key]) => key)])),
  roles: ROLES.map((value, i) => ({ value, label: ['Admin', 'Manager', 'Specialist', 'Sales Staff', 'Auditor'][i]! })),
};
const CATALOG_KEYS = CATALOG.permissions.map((p) => p.key);
export const ROLE_PERMISSIONS: Record<string, string[]> = CATALOG.defaults;

// The role vocabulary: who passes every test, and whose grants are not
// limited to their own group.
const normaliseRole = (role: unknown) => (typeof role === 'string' ? role.toLowerCase().replace(/[^a-z_]/g, '') : '');
const isUnrestrictedRole = (role: unknown) => ['store_owner', 'super_admin'].includes(normaliseRole(role));
const hasUnrestrictedGrantScope = (role: unknown) => isUnrestrictedRole(role) || normaliseRole(role) === 'admin';

const OWN_ACCESS_KEY = 'manage_roles_permissions';
const OWN_ACCESS_TEXT =
  "You can't remove your own access to Roles & Permissions - ask the store owner or another admin to change this.";
const CANNOT_GRANT_TEXT = "You can't grant a permission you don't hold yourself - ask the store owner to change this.";
const NOT_EDITABLE_TEXT =
  "This group already has permissions you don't hold yourself, so you can't change it - ask the store owner to make this change.";
const STOCK_SCREEN_KEYS = ['perform_stock_audit', 'adjust_stock_counts', 'receive_purchase_orders', 'view_stock_adjustment_history', 'view_reports'];

const TAB_RULES: Record<string, string | 'admin' | null> = {
  'business-info': 'manage_store_settings', branches: 'manage_store_settings', 'receipt-settings': 'manage_store_settings',
  'register-configs': 'manage_store_settings', 'payment-methods': 'manage_payment_accounts', data: 'backup_restore_data',
  system: 'manage_device_settings', 'personal-info': 'admin', staff: 'admin', 'product-units': 'admin', categories: 'admin',
  roles: 'admin', 'danger-zone': 'admin', appearance: null, security: null, notifications: null,
};
const ALIASES: Record<string, string> = {
  account: 'personal-info', store: 'business-info', general: 'appearance', alerts: 'notifications', cloud: 'data',
};

export const OPTIONS = {
  currencies: [
    { code: 'NGN', name: 'Nigerian Naira', symbol: '\u20A6' },
    { code: 'USD', name: 'US Dollar', symbol: '$' },
    { code: 'GHS', name: 'Ghanaian Cedi', symbol: '\u20B5' },
  ],
  paymentMethods: [
    { key: 'cash', label: 'Cash' },
    { key: 'card', label: 'Card / POS' },
    { key: 'transfer', label: 'Transfer' },
    { key: 'credit', label: 'Credit (Debt)' },
    { key: 'mixed', label: 'Mixed Payment' },
  ],
  storeTypes: [
    { value: 'pharmacy', label: 'Pharmacy' }, { value: 'grocery', label: 'Grocery' },
    { value: 'supermarket', label: 'Supermarket' }, { value: 'general', label: 'General' }, { value: 'retail', label: 'Retail' },
  ],
  themes: [
    { id: 'default', name: 'Vossil Blue', primary: '#2563eb', accent: '#3b82f6' },
    { id: 'ocean', name: 'Ocean Breeze', primary: '#0891b2', accent: '#06b6d4' },
  ],
  accountTypes: [
    { value: 'bank', label: 'Bank Account', formLabel: 'Bank Account', defaultMethod: 'transfer', defaultMethodLabel: 'Transfer' },
    { value: 'pos_terminal', label: 'POS Terminal', formLabel: 'POS Terminal', defaultMethod: 'card', defaultMethodLabel: 'Card' },
    { value: 'mobile_money', label: 'Mobile Money', formLabel: 'Mobile Money (OPay, Palmpay)', defaultMethod: 'transfer', defaultMethodLabel: 'Transfer' },
  ],
  bankSuggestions: ['Access Bank', 'Zenith Bank'],
  countries: [{ label: 'Nigeria', value: 'nigeria' }, { label: 'Ghana', value: 'ghana' }],
};

const TERMS: Record<string, Record<string, string>> = {
  pharmacy: { product: 'Product', products: 'Products', category: 'Therapeutic Class', registration_number: 'NAFDAC Number', stock: 'Stock Level' },
  grocery: { product: 'Item', products: 'Items', category: 'Department', registration_number: 'Registration No.', stock: 'Quantity' },
  retail: { product: 'Product', products: 'Products', category: 'Category', registration_number: 'Reg. No', stock: 'Stock' },
};

export interface FakeState {
  users: FakeUser[];
  recentUsers: Json[];
  signedIn: string | null;
  /** A saved user whose PIN this window has not seen. */
  locked: boolean;
  failures: Record<string, { count: number; lockedUntil: number | null }>;
  now: number;
  stores: Json[];
  activeStoreId: string | null;
  paymentAccounts: Json[];
  defaults: Record<string, string>;
  groups: FakeGroup[];
  cloudOnline: boolean;
  branches: Json[];
  /** A cloud token is stored. */
  cloudLinked: boolean;
  /** The device's cloud API address (cloud.setBaseURL) and the registration page the core derives from it. */
  cloudAddresses: { baseURL: string; registerURL: string };
  /** The stores the cloud account holds, for the cloud restore. */
  cloudStores: Array<{ id: string; name: string }>;
  /** Products plus sales on the device. */
  recordCount: number;
  /** The setup waiting for the wipe dialog's answer (the core keeps it). */
  pendingSetup: Json | null;
  justRestored: boolean;
  /** The stored sidebar_collapsed preference. */
  sidebarCollapsed: string | null;
  /** Users whose sign-in stamp (last_login) waits in the sync queue: one queued row each. */
  queuedSignIns: string[];
  /** The shared screen lock (vossil_autolock). */
  screenLock: { isLocked: boolean; forceAccountSelection: boolean };
}

export interface FakeCore {
  state: FakeState;
  stub: NativeStub;
  /** Arguments of every call of `command`, in order. */
  calls: (command: string) => Json[];
  override: (command: string, handler: Handler) => void;
  /** The model's own answer to `command`, for overrides that wrap it. */
  answer: (command: string, args: Json) => unknown;
  /** The signed-in user's permission keys, for the models laid over this one. */
  granted: () => string[];
}

export const ADA: FakeUser = {
  id: 'u-ada', username: 'ada', first_name: 'Ada', last_name: 'Obi', role: 'manager', store_id: 'store-a', pin: '1234',
};
export const BOLA: FakeUser = {
  id: 'u-bola', username: 'bola', first_name: 'Bola', last_name: 'Ade', role: 'sales_staff', store_id: 'store-a', pin: '5678',
};
export const OWNER: FakeUser = {
  id: 'u-owner', username: 'owner', first_name: 'Ngozi', last_name: 'Eze', role: 'admin', store_id: 'store-a', pin: '4321',
};

export function defaultStore(extra: Json = {}): Json {
  return {
    id: 'store-a', name: 'Ada Pharmacy', store_type: 'pharmacy', currency: 'NGN', vat_percentage: 0, theme: 'default',
    enabled_payment_methods: '["cash","card","transfer","credit","mixed"]', store_slug: 'ada', ...extra,
  };
}

function lockoutText(ms: number): string {
  const seconds = Math.max(1, Math.ceil(ms / 1000));
  return seconds < 60 ? `${seconds}s` : `${Math.ceil(seconds / 60)}m`;
}

export function installFakeCore(initial: Partial<FakeState> = {}): FakeCore {
  const state: FakeState = {
    users: [ADA, BOLA, OWNER],
    recentUsers: [],
    signedIn: null,
    locked: false,
    failures: {},
    now: 1_768_471_200_000,
    stores: [defaultStore()],
    activeStoreId: 'store-a',
    paymentAccounts: [],
    defaults: {},
    groups: [],
    cloudOnline: true,
    branches: [],
    cloudLinked: true,
    cloudAddresses: { baseURL: 'https://api.kelvane.app/api/v1', registerURL: 'https://api.kelvane.app/register' },
    cloudStores: [],
    recordCount: 0,
    pendingSetup: null,
    justRestored: false,
    sidebarCollapsed: null,
    queuedSignIns: [],
    screenLock: { isLocked: false, forceAccountSelection: false },
    ...initial,
  };
  const overrides: Record<string, Handler> = {};

  const user = () => state.users.find((u) => u.id === state.signedIn) ?? null;
  const sessionUser = (u: FakeUser | null) =>
    u && { id: u.id, first_name: u.first_name, last_name: u.last_name, username: u.username, email: u.email ?? null, role: u.role, store_id: u.store_id };
  // The user's group: the one it points at, else (as seeding points it)
  // the default group of its role in its store.
  const groupOfUser = (u: FakeUser | null): FakeGroup | null => {
    if (!u) return null;
    if (u.permission_group_id != null) return state.groups.find((g) => g.id === u.permission_group_id) ?? null;
    return state.groups.find((g) => g.is_default === 1 && g.based_on_role === u.role && g.store_id === u.store_id) ?? null;
  };
  const granted = () => {
    const u = user();
    if (!u || !u.role) return [];
    if (isUnrestrictedRole(u.role)) return CATALOG_KEYS;
    const group = groupOfUser(u);
    const keys = group ? group.permissions : (ROLE_PERMISSIONS[normaliseRole(u.role)] ?? []);
    return CATALOG_KEYS.filter((k) => keys.includes(k));
  };
  const grantScope = () => {
    const u = user();
    const own = groupOfUser(u);
    return { unrestricted: u !== null && hasUnrestrictedGrantScope(u.role), ownPermissions: own ? [...new Set(own.permissions)].sort() : [], ownGroupId: own?.id ?? null };
  };
  const canGrant = (key: string) => {
    const scope = grantScope();
    return scope.unrestricted || scope.ownPermissions.includes(key);
  };
  const editable = (g: FakeGroup) => g.permissions.every(canGrant);
  const lockReasonOf = (g: FakeGroup, key: string) => {
    const scope = grantScope();
    if (key === OWN_ACCESS_KEY && g.id === scope.ownGroupId && g.permissions.includes(key)) return OWN_ACCESS_TEXT;
    if (!editable(g)) return NOT_EDITABLE_TEXT;
    if (!canGrant(key)) return CANNOT_GRANT_TEXT;
    return null;
  };
  // A group change as the core checks it: the group as a whole, then every
  // key added or removed, then the editor's own access.
  const changeGroup = (g: FakeGroup, next: string[]) => {
    if (!editable(g)) throw hostError(NOT_EDITABLE_TEXT, 'permission_denied');
    const changed = [...g.permissions.filter((k) => !next.includes(k)), ...next.filter((k) => !g.permissions.includes(k))];
    if (!changed.every(canGrant)) throw hostError(CANNOT_GRANT_TEXT, 'permission_denied');
    if (g.id === grantScope().ownGroupId && g.permissions.includes(OWN_ACCESS_KEY) && !next.includes(OWN_ACCESS_KEY))
      throw hostError(OWN_ACCESS_TEXT, 'permission_denied');
    if (changed.length > 0) {
      g.permissions = next;
      g.updated_at = new Date(state.now).toISOString();
    }
  };
  const requireCatalogKeys = (keys: string[]) => {
    for (const key of keys) if (!CATALOG_KEYS.includes(key)) throw hostError(`Unknown permission "${key}"`, 'invalid_argument');
  };
  // A group name as the core takes it: trimmed, given, and no other group of the store's in any case.
  const checkedGroupName = (raw: unknown, ownId?: string) => {
    const name = String(raw ?? '').trim();
    if (name === '') throw hostError('Enter a name for the group.', 'invalid_argument', 'name');
    const clash = state.groups.find(
      (g) => g.id !== ownId && (state.activeStoreId === null || g.store_id === state.activeStoreId) && g.name.trim().toLowerCase() === name.toLowerCase(),
    );
    if (clash) throw hostError(`A group named "${clash.name}" already exists. Choose another name.`, 'conflict', 'name');
    return name;
  };
  const groupView = (g: FakeGroup) => ({
    ...g,
    created_at: g.created_at ?? null,
    updated_at: g.updated_at ?? null,
    permissions: [...g.permissions],
    cells: Object.fromEntries(CATALOG_KEYS.map((k) => {
      const reason = lockReasonOf(g, k);
      return [k, { editable: reason === null, lockReason: reason }];
    })),
    stockWarning: !g.permissions.includes('view_stock_quantities') && STOCK_SCREEN_KEYS.some((k) => g.permissions.includes(k)),
  });
  const store = () => state.stores.find((s) => s.id === state.activeStoreId) ?? null;
  const settingsOf = (s: Json | null) => {
    const methods = typeof s?.enabled_payment_methods === 'string' ? JSON.parse(s.enabled_payment_methods as string) : ['cash', 'card', 'transfer', 'credit', 'mixed'];
    return {
      display_stock_levels: 1, uppercase_display_enabled: 1, low_stock_warning: 1, expiry_warning: 1, expiry_warning_days: 90,
      loyalty_program_enabled: 1, reseller_commission_percentage: 0, ...s, enabled_payment_methods: methods,
      name: (s?.name as string) ?? '', store_type: (s?.store_type as string) || 'pharmacy', currency: (s?.currency as string) || 'NGN',
      vat_percentage: (s?.vat_percentage as number) ?? 0, theme: (s?.theme as string) || 'default',
    };
  };
  const view = () => {
    const s = store();
    const settings = settingsOf(s);
    const type = settings.store_type;
    return {
      storeProfile: s, settings, activeStoreId: state.activeStoreId,
      availableStores: state.stores.map((x) => ({ id: x.id, name: x.name })), storeType: type, theme: settings.theme,
      isInitialized: s?.is_initialized === 1, vatPercentage: settings.vat_percentage, currency: settings.currency,
      terminology: TERMS[type] ?? TERMS.retail, usesPrescriptions: type === 'pharmacy', slugLockedUntil: (s?.slug_locked as string) ?? null,
    };
  };
  const requireUser = () => {
    if (!user()) throw hostError('Not authenticated', 'unauthenticated');
  };
  const requirePermission = (key: string) => {
    if (!granted().includes(key)) throw hostError(`You do not have permission to do this (${key})`, 'permission_denied');
  };
  const applyChanges = (changes: Json) => {
    const s = store();
    if (!s) throw hostError('No store profile is loaded on this device.', 'not_found');
    for (const [k, v] of Object.entries(changes)) s[k] = k === 'enabled_payment_methods' ? JSON.stringify(v) : v;
    return view();
  };
  const cloud = <T,>(answer: () => T, offlineText = 'This needs an internet connection. Check your connection and try again.') => {
    if (!state.cloudOnline) throw hostError(offlineText, 'unavailable');
    return answer();
  };
  const normal = (id: string) => id.trim().toLowerCase();
  const lockout = (id: string) => {
    const f = state.failures[normal(id)];
    const remaining = f?.lockedUntil != null ? f.lockedUntil - state.now : 0;
    return remaining > 0 ? { locked: true, remainingMs: remaining, remaining: lockoutText(remaining) } : { locked: false, remainingMs: 0, remaining: null };
  };
  const fail = (id: string) => {
    const f = (state.failures[normal(id)] ??= { count: 0, lockedUntil: null });
    f.count += 1;
    if (f.count >= 5) f.lockedUntil = state.now + Math.min(30000 * 2 ** (f.count - 5), 1800000);
  };
  const methodOf = (type: unknown) => (type === 'pos_terminal' ? 'card' : 'transfer');
  const groupById = (id: unknown) => {
    const g = state.groups.find((x) => x.id === id);
    if (!g) throw hostError('That group no longer exists.', 'not_found');
    return g;
  };

  // The first-run flows, with the core's checks and messages.
  const SETUP_TYPES = [
    { value: 'pharmacy', label: 'Pharmacy' }, { value: 'supermarket', label: 'Supermarket' },
    { value: 'grocery', label: 'Grocery' }, { value: 'general', label: 'General Store' },
  ];
  const WIZARD_TYPES = [
    { value: 'pharmacy', label: 'Pharmacy' }, { value: 'grocery', label: 'Grocery / Retail' },
    { value: 'supermarket', label: 'Supermarket' }, { value: 'retail', label: 'General Retail' },
  ];
  const SYNC_UNAVAILABLE = 'The cloud data transfer is not available on this build yet.';
  const adminErrors = (a: Json) => {
    const errors: Record<string, string> = {};
    const blank = (k: string) => String(a[k] ?? '').trim() === '';
    if (blank('storeName')) errors.storeName = 'Store name is required';
    if (blank('firstName')) errors.firstName = 'First name is required';
    if (blank('lastName')) errors.lastName = 'Last name is required';
    if (blank('username')) errors.username = 'Username is required';
    if (!SETUP_TYPES.some((t) => t.value === (a.storeType ?? 'pharmacy'))) errors.storeType = 'Choose a store type';
    if (!/^\d{4}$/.test(String(a.pin ?? ''))) errors.pin = 'Please enter a complete 4-digit PIN';
    return errors;
  };
  const mayReplaceStaff = (key: string) => {
    if (state.users.length > 0 && !granted().includes(key))
      throw hostError('This device already has staff accounts. Sign in as an administrator to replace its data.', 'permission_denied');
  };
  const signInNew = (u: FakeUser, storeId: string) => {
    state.users.push(u);
    state.activeStoreId = storeId;
    state.signedIn = u.id;
    state.locked = false;
    state.pendingSetup = null;
    state.recentUsers = [sessionUser(u)!, ...state.recentUsers].slice(0, 5);
    return sessionUser(u);
  };
  const adminOf = (a: Json, id: string, storeId: string, email: string | null = null): FakeUser => ({
    id, username: String(a.username).trim().toLowerCase(), first_name: String(a.firstName).trim(), last_name: String(a.lastName).trim(),
    role: 'admin', store_id: storeId, pin: String(a.pin), email,
  });
  const finishAccount = (p: Json) => {
    state.stores.push({ id: p.storeId, name: p.storeName, store_type: p.storeType, is_initialized: 1 });
    const user = signInNew(adminOf(p.admin as Json, String(p.userId), String(p.storeId), String(p.email)), String(p.storeId));
    return { status: 'done', message: `${String(p.storeName)} created and linked to your cloud account!`, user };
  };
  const wipeDialog = (wording: string) => ({
    status: 'confirmWipe', wording, storeName: String((store() ?? state.stores[0])?.name ?? ''), unfinishedCount: false,
  });
  const chooseStore = (id: string) => {
    if (state.stores.some((x) => x.id !== id)) {
      state.pendingSetup = { kind: 'storeSwitch', storeId: id };
      return wipeDialog('storeSwitch');
    }
    return { status: 'sync', storeId: id, available: false, message: SYNC_UNAVAILABLE };
  };
  const onboardingHandlers = (): Record<string, Handler> => ({
    'identity.deviceSetupState': () => ({
      hasStore: state.stores.length > 0, hasUsers: state.users.length > 0, isCloudLinked: state.cloudLinked,
      localStores: state.stores.map((x) => ({ id: x.id, name: x.name })), storeTypes: SETUP_TYPES,
    }),
    'identity.startOffline': (args) => {
      const errors = adminErrors(args);
      if (Object.keys(errors).length > 0) return { status: 'invalid', errors };
      if (state.stores.length > 0 || state.users.length > 0)
        throw hostError('This device is already set up. Sign in, or use Settings to link a cloud account.', 'conflict');
      const storeId = `store-${state.now}`;
      state.stores.push({ id: storeId, name: String(args.storeName).trim(), store_type: args.storeType ?? 'pharmacy', is_initialized: 0 });
      const user = signInNew(adminOf(args, `user-${state.now}`, storeId), storeId);
      return { status: 'done', message: `${String(args.storeName).trim()} is ready on this device.`, user };
    },
    'identity.registerBusiness': (args) => {
      const errors = adminErrors(args);
      if (String(args.phone ?? '').trim().length < 10) errors.phone = 'Phone number must be at least 10 characters';
      const password = String(args.password ?? '');
      if (password !== '' && password.length < 8) errors.password = 'Password must be at least 8 characters';
      if (password !== String(args.confirmPassword ?? '')) errors.confirmPassword = 'Passwords do not match';
      if (Object.keys(errors).length > 0) return { status: 'invalid', errors };
      if (String(args.email ?? '').trim() === '' || password === '')
        throw hostError('Email and password are required to create your account', 'invalid_argument');
      mayReplaceStaff('factory_reset');
      if (!state.cloudOnline) throw hostError("You're offline. Connect to the internet to create your cloud account.", 'unavailable');
      state.cloudLinked = true;
      const pending = {
        kind: 'newAccount', storeId: `cloud-store-${state.now}`, storeName: String(args.storeName).trim(), storeType: args.storeType,
        userId: `cloud-user-${state.now}`, email: String(args.email).trim().toLowerCase(), admin: { ...args },
      };
      if (state.stores.length > 0) {
        state.pendingSetup = pending;
        return wipeDialog('newAccount');
      }
      return finishAccount(pending);
    },
    'identity.cloudRestore': (args) => {
      state.pendingSetup = null;
      if (String(args.email ?? '').trim() === '' || String(args.password ?? '') === '')
        throw hostError('Please enter both email and password', 'unauthenticated');
      if (!state.cloudOnline) throw hostError('Failed to connect to cloud', 'unauthenticated');
      state.cloudLinked = true;
      if (state.cloudStores.length === 0)
        throw hostError('No stores found on your cloud account. Please register a store first.', 'not_found');
      if (state.cloudStores.length > 1) {
        state.pendingSetup = { kind: 'selectStore', stores: state.cloudStores };
        return { status: 'selectStore', stores: state.cloudStores };
      }
      return chooseStore(state.cloudStores[0]!.id);
    },
    'identity.selectCloudStore': (args) => {
      const listed = state.pendingSetup?.kind === 'selectStore' && (state.pendingSetup.stores as Json[]).some((x) => x.id === args.storeId);
      if (!listed) throw hostError('Selected store not found', 'not_found');
      return chooseStore(String(args.storeId));
    },
    'identity.confirmWipe': () => {
      const p = state.pendingSetup;
      if (!p || (p.kind !== 'newAccount' && p.kind !== 'storeSwitch'))
        throw hostError("Nothing is waiting for this device's data to be wiped.", 'not_found');
      if (p.kind === 'storeSwitch') throw hostError(SYNC_UNAVAILABLE, 'unavailable');
      mayReplaceStaff('factory_reset');
      state.signedIn = null;
      state.stores = [];
      state.users = [];
      return finishAccount(p);
    },
    'identity.keepCurrentStore': () => {
      state.pendingSetup = null;
      state.signedIn = null;
      return { success: true };
    },
    'identity.restoreBackup': (args) => {
      mayReplaceStaff('backup_restore_data');
      const data = String(args.data ?? '');
      const payload = data.startsWith('data:') ? data.slice(data.indexOf(',') + 1) : data;
      let bytes = '';
      try {
        bytes = atob(payload);
      } catch {
        bytes = '';
      }
      if (!bytes.startsWith('SQLite format 3'))
        throw hostError('Failed to restore from backup file. Ensure it is a valid .klv file.', 'invalid_argument');
      state.justRestored = true;
      return { success: true, message: 'Database restored successfully!' };
    },
    'identity.takeRestoreNotice': () => {
      const show = state.justRestored && !state.cloudLinked;
      state.justRestored = false;
      return { show };
    },
    'settings.storeWizardState': () => {
      const s = store();
      const text = (k: string) => (typeof s?.[k] === 'string' ? (s[k] as string) : '');
      const type = text('store_type');
      return {
        show: s !== null && s.is_initialized !== 1 && granted().includes('manage_staff') && !state.cloudLinked && state.recordCount === 0,
        businessTypes: WIZARD_TYPES,
        profile: {
          store_type: WIZARD_TYPES.some((t) => t.value === type) ? type : 'pharmacy', name: text('name'), location: text('location'),
          address: text('address'), phone: text('phone'), show_retail_suggestions: s?.show_retail_suggestions === 1,
        },
      };
    },
    'settings.finishStoreWizard': (args) => {
      requirePermission('manage_store_settings');
      const name = String(args.name ?? '').trim();
      if (name === '') return { status: 'invalid', errors: { name: 'Please enter a store name' } };
      const slug = `${name.toLowerCase().replace(/[^a-z0-9]+/g, '-').replace(/^-+|-+$/g, '')}-ab12`;
      applyChanges({
        store_type: args.storeType, name, location: String(args.location ?? '').trim(), address: String(args.address ?? '').trim(),
        phone: String(args.phone ?? '').trim(), store_slug: slug, show_retail_suggestions: args.showRetailSuggestions ? 1 : 0, is_initialized: 1,
      });
      return { status: 'done', message: 'Welcome to Kelvane! Setup complete.' };
    },
  });

  const handlers: Record<string, Handler> = {
    ...ROOT_COMMANDS,
    'identity.restoreSession': () => ({ user: sessionUser(user()), impersonating: false, locked: state.locked && user() !== null }),
    'identity.currentUser': () => {
      const u = user();
      const keys = granted();
      const group = groupOfUser(u);
      return {
        user: sessionUser(u), isAuthenticated: u !== null, isImpersonating: false, isInspecting: false, isCloudLinked: state.cloudLinked,
        permissionGroup: group && { userId: u!.id, id: group.id, permissions: [...group.permissions] },
        isAdmin: keys.includes('manage_staff'), canManageStockBatch: keys.includes('manage_products'),
        canProcessSales: keys.includes('process_sales'), canViewAllActivity: keys.includes('view_activity_log'),
      };
    },
    'settings.getAccess': (args) => {
      const keys = granted();
      const may = (tab: string) => {
        if (!user()) return false;
        const rule = TAB_RULES[tab];
        if (rule === undefined) return false;
        if (rule === null) return true;
        return rule === 'admin' ? keys.includes('manage_staff') : keys.includes(rule);
      };
      const requested = typeof args.tab === 'string' ? (ALIASES[args.tab] ?? args.tab) : undefined;
      return {
        signedIn: user() !== null, permissions: keys, isAdmin: keys.includes('manage_staff'), owner: isUnrestrictedRole(user()?.role),
        inspecting: false, impersonating: false,
        settingsTabs: ['diagnostics', ...Object.keys(TAB_RULES)].map((tab) => ({ tab, allowed: may(tab) })),
        ...(requested !== undefined ? { resolvedTab: may(requested) ? requested : 'appearance' } : {}),
      };
    },
    'cloud.getBaseURL': () => ({ ...state.cloudAddresses }),
    // The model has no cloud service: a run is refused as the core refuses one without a client.
    'sync.getPendingCount': () => ({ pending: state.queuedSignIns.length }),
    'sync.sync': () => {
      if (state.signedIn === null) throw hostError('Sign in to sync.', 'unauthenticated');
      throw hostError('Offline. Will sync automatically when back online.', 'unavailable');
    },
    'system.getPageFrame': (args) => {
      const u = user();
      const keys = granted();
      const s = store();
      const resolveTab = (tab: string, everything: boolean) => {
        const t = ALIASES[tab] ?? tab;
        const rule = TAB_RULES[t];
        if (rule === undefined) return 'appearance';
        if (everything || rule === null) return t;
        return (rule === 'admin' ? keys.includes('manage_staff') : keys.includes(rule)) ? t : 'appearance';
      };
      return pageFrameModel({
        route: String(args.route), user: u, keys, storeType: settingsOf(s).store_type, storeName: (s?.name as string) ?? null,
        activeStoreId: state.activeStoreId, stores: state.stores.map((x) => ({ id: String(x.id), name: (x.name as string) ?? null })),
        sidebarCollapsed: state.sidebarCollapsed !== 'false', resolveTab, pendingChanges: state.queuedSignIns.length,
      });
    },
    'system.setSidebarCollapsed': (args) => {
      state.sidebarCollapsed = args.collapsed ? 'true' : 'false';
      return { sidebarCollapsed: args.collapsed === true };
    },
    'system.lock': (args) => {
      state.screenLock = { isLocked: true, forceAccountSelection: args.accountSelection === true };
      return { ...state.screenLock };
    },
    'system.getLockState': () => ({
      isLocked: state.screenLock.isLocked, forceAccountSelection: state.screenLock.isLocked && state.screenLock.forceAccountSelection,
    }),
    'identity.signInStatus': () => ({ activeUserCount: state.users.length, recentUsers: state.recentUsers }),
    'identity.hasLocalUser': (args) => {
      const id = normal(String(args.identifier));
      return { exists: state.users.some((u) => u.email === id || u.username === id), isCompleteEmail: /^[^\s@]+@[^\s@]+\.[^\s@]{2,}$/.test(id) };
    },
    'identity.lockoutStatus': (args) => lockout(String(args.identifier)),
    'identity.login': (args) => {
      const id = String(args.identifier);
      const status = lockout(id);
      if (status.locked) throw hostError(`Too many failed attempts. Try again in ${status.remaining}.`, 'unauthenticated');
      const match = state.users.find((u) => (u.username === normal(id) || u.email === normal(id)) && u.pin === args.secret);
      if (!match) {
        fail(id);
        return { signedIn: false, user: null, inspection: false };
      }
      delete state.failures[normal(id)];
      state.signedIn = match.id;
      state.locked = false;
      state.screenLock = { ...state.screenLock, isLocked: false };
      if (!state.queuedSignIns.includes(match.id)) state.queuedSignIns.push(match.id);
      state.recentUsers = [sessionUser(match)!, ...state.recentUsers.filter((r) => r.username !== match.username)].slice(0, 5);
      return { signedIn: true, user: sessionUser(match), inspection: false };
    },
    'identity.logout': () => {
      state.signedIn = null;
      return { success: true };
    },
    'identity.changePin': (args) => {
      const u = user();
      if (!u) return { success: false, message: 'Not authenticated' };
      if (u.pin !== args.current) return { success: false, message: 'Current PIN is incorrect' };
      u.pin = String(args.next);
      return { success: true, message: 'PIN updated successfully' };
    },
    'identity.forgetRecentUser': (args) => {
      state.recentUsers = state.recentUsers.filter((r) => r.username !== args.username);
      return { users: state.recentUsers };
    },
    'settings.getStoreContext': () => view(),
    'settings.getOptions': () => OPTIONS,
    'settings.updateStore': (args) => {
      requirePermission('manage_store_settings');
      return applyChanges(checkProfileFields(args.changes as Json));
    },
    'settings.setTheme': (args) => {
      requireUser();
      return applyChanges({ theme: args.theme });
    },
    'settings.updateAlerts': (args) => {
      requireUser();
      return applyChanges(args.changes as Json);
    },
    'settings.updatePaymentMethods': (args) => {
      requirePermission('manage_payment_accounts');
      const changes = args.changes as Json;
      if (Array.isArray(changes.enabled_payment_methods) && changes.enabled_payment_methods.length === 0)
        throw hostError('Keep at least one payment method on: the till needs one to take a sale.', 'invalid_argument', 'enabled_payment_methods');
      return applyChanges(changes);
    },
    'settings.saveBusinessInfo': (args) => {
      requirePermission('manage_store_settings');
      const changes = checkProfileFields(args.changes as Json);
      const s = store();
      if (typeof changes.store_slug === 'string' && changes.store_slug !== '' && changes.store_slug !== s?.store_slug) {
        if (!state.cloudOnline) throw hostError('Failed to verify store URL. Please check your internet connection.', 'unavailable');
        if (changes.store_slug === 'taken') throw hostError('That Store URL Slug is already taken. Please choose another.', 'conflict');
      }
      return applyChanges(changes);
    },
    'settings.getPaymentAccounts': () =>
      state.paymentAccounts.map((a) => ({
        ...a,
        type_label: { bank: 'Bank Account', pos_terminal: 'POS Terminal', mobile_money: 'Mobile Money' }[a.account_type as string],
        default_method: methodOf(a.account_type),
        is_device_default: state.defaults[`${state.activeStoreId}_${methodOf(a.account_type)}`] === a.id,
      })),
    'settings.savePaymentAccount': (args) => {
      requirePermission('manage_payment_accounts');
      const fields = args.fields as Json;
      if (String(fields.name ?? '').trim() === '') throw hostError('Account name is required', 'invalid_argument');
      const id = (args.id as string | undefined) ?? `pa_${state.now + state.paymentAccounts.length}`;
      const text = (v: unknown) => (typeof v === 'string' && v.trim() !== '' ? v.trim() : null);
      const row = {
        id, user_id: state.signedIn, store_id: state.activeStoreId, name: String(fields.name).trim(),
        account_type: (fields.account_type as string) || 'bank', account_number: text(fields.account_number), bank_name: text(fields.bank_name),
        // The columns the table adds to every row; the page gets the whole row.
        is_active: 1, sort_order: 0, created_at: new Date(state.now).toISOString(), updated_at: new Date(state.now).toISOString(),
        _version: 1, _synced: 0, _synced_at: null, _deleted: 0,
      };
      state.paymentAccounts = [row, ...state.paymentAccounts.filter((a) => a.id !== id)];
      if (args.setAsDefault) state.defaults[`${state.activeStoreId}_${methodOf(fields.account_type)}`] = id;
      return { id, created: args.id === undefined };
    },
    'settings.deletePaymentAccount': (args) => {
      state.paymentAccounts = state.paymentAccounts.filter((a) => a.id !== args.id);
      return { success: true };
    },
    'settings.getDefaultPaymentAccounts': () => ({ defaults: { ...state.defaults } }),
    'settings.getSystemInfo': () => ({ productName: 'Kelvane', version: '0.0.43', build: 'local', deviceLabel: 'Desktop App (Linux)', deviceId: 'KLV-ABCDEFGHJ' }),
    'settings.listBranches': () => cloud(() => state.branches),
    'settings.getFleetOverview': () =>
      cloud(() => ({ stats: { stores_count: state.branches.length, last_sync: 'Never' }, stores: [], online: false }), 'Failed to load fleet overview - check your connection.'),
    'settings.getContactSpecialist': () => ({ specialist: null }),
    'settings.getPersonalInfo': () => {
      if (state.cloudOnline)
        return { first_name: 'Ngozi', last_name: 'Eze', username: 'owner', email: 'owner@ada.test', phone: null, source: 'cloud', editable: true, cloudOnly: [], notice: null };
      // Without the cloud, the signed-in user's own row on this device.
      const u = user();
      if (!u) throw hostError('Failed to load your account details. Check your connection and try again.', 'unavailable');
      return {
        first_name: u.first_name, last_name: u.last_name, username: u.username, email: u.email ?? null, phone: null,
        source: 'local', editable: false, cloudOnly: ['phone'],
        notice: 'Showing the account saved on this device. The phone number and editing need this device linked to Kelvane Cloud and online.',
      };
    },
    'settings.listPaymentBanks': () => ({ banks: [] }),
    ...onboardingHandlers(),
    'permissions.catalog': () => CATALOG,
    'permissions.listGroups': () => ({
      groups: [...state.groups]
        .sort((a, b) => b.is_default - a.is_default || (a.name < b.name ? -1 : a.name > b.name ? 1 : 0))
        .map(groupView),
    }),
    'permissions.grantScope': () => grantScope(),
    'permissions.toggle': (args) => {
      requirePermission('manage_roles_permissions');
      requireCatalogKeys([String(args.key)]);
      const g = groupById(args.groupId);
      const key = String(args.key);
      changeGroup(g, args.on === false ? g.permissions.filter((k) => k !== key) : [...new Set([...g.permissions, key])]);
      return { success: true };
    },
    'permissions.toggleMany': (args) => {
      requirePermission('manage_roles_permissions');
      const keys = args.keys as string[];
      if (keys.length === 0) return { success: true };
      requireCatalogKeys(keys);
      const g = groupById(args.groupId);
      changeGroup(g, args.on === false ? g.permissions.filter((k) => !keys.includes(k)) : [...new Set([...g.permissions, ...keys])]);
      return { success: true };
    },
    'permissions.createGroup': (args) => {
      requirePermission('manage_roles_permissions');
      const name = checkedGroupName(args.name);
      const role = String(args.basedOnRole);
      if (ROLE_PERMISSIONS[role] === undefined) throw hostError(`Unknown role "${role}"`, 'invalid_argument');
      const id = `g-${state.groups.length + 1}`;
      const at = new Date(state.now).toISOString();
      // Seeded with the tier's keys the editor may grant.
      const permissions = ROLE_PERMISSIONS[role]!.filter(canGrant);
      state.groups.push({ id, store_id: state.activeStoreId ?? 'store-a', name, based_on_role: role, is_default: 0, permissions, created_at: at, updated_at: at });
      return { id };
    },
    'permissions.copyGroup': (args) => {
      requirePermission('manage_roles_permissions');
      const name = checkedGroupName(args.name);
      const source = groupById(args.sourceId);
      if (!source.permissions.every(canGrant)) throw hostError(CANNOT_GRANT_TEXT, 'permission_denied');
      const id = `g-${state.groups.length + 1}`;
      const at = new Date(state.now).toISOString();
      state.groups.push({ ...source, id, name, is_default: 0, permissions: [...source.permissions], created_at: at, updated_at: at });
      return { id };
    },
    'permissions.revertToDefault': (args) => {
      requirePermission('manage_roles_permissions');
      const g = groupById(args.id);
      if (g.is_default !== 1) throw hostError('Only a default group can be reverted to its default permissions.', 'invalid_argument');
      changeGroup(g, [...(ROLE_PERMISSIONS[g.based_on_role] ?? [])]);
      return { success: true };
    },
    'permissions.renameGroup': (args) => {
      requirePermission('manage_roles_permissions');
      const g = groupById(args.id);
      if (g.is_default === 1) throw hostError('Cannot rename a default group - default groups are permanent.', 'invalid_argument');
      const name = checkedGroupName(args.name, g.id);
      if (name !== g.name) {
        g.name = name;
        g.updated_at = new Date(state.now).toISOString();
      }
      return { success: true };
    },
    'permissions.deleteGroup': (args) => {
      requirePermission('manage_roles_permissions');
      const g = groupById(args.id);
      if (g.is_default === 1) throw hostError('Cannot delete a default group - default groups are permanent.', 'invalid_argument');
      if (state.users.some((u) => groupOfUser(u)?.id === g.id))
        throw hostError('Cannot delete a group with staff assigned - reassign them first.', 'conflict');
      state.groups = state.groups.filter((x) => x.id !== g.id);
      return { success: true };
    },
  };

  const routed: Record<string, Handler> = {};
  for (const name of Object.keys(handlers)) routed[name] = (args) => (overrides[name] ?? handlers[name]!)(args);
  const stub = installNative(routed);
  return {
    state,
    stub,
    calls: (command) => stub.calls().filter(([c]) => c === command).map(([, a]) => (a ?? {}) as Json),
    answer: (command, args) => handlers[command]!(args),
    granted: () => granted(),
    override: (command, handler) => {
      overrides[command] = handler;
      if (!(command in routed)) routed[command] = (args) => overrides[command]!(args);
    },
  };
}

// The model of system.getPageFrame: the page table, the navigation lists and
// the route guard as the core answers them, for a user given by role and
// granted keys. The contract scenarios hold it to the core.
type FrameJson = Record<string, unknown>;

type Rule = 'none' | 'admin' | 'perm' | 'adminPerm' | 'audit' | 'transfer' | 'expense';
interface Action { label: string; to: string; rule: Rule; perm?: string; opens?: string }
interface Row { path: string; title: string; description: string; primary?: Action; secondary?: Action; fallback?: Action }

const ADD_PRODUCT: Action = { label: 'Add Product', to: '/inventory/catalog?action=add', rule: 'admin' };
const START_AUDIT: Action = { label: 'Start Audit', to: '/inventory/audits', rule: 'audit', opens: 'stock_count' };
const INVENTORY_DESCRIPTION = 'Overview of your inventory health and metrics.';

const ROWS: Row[] = [
  { path: '/dashboard', title: 'Dashboard', description: "Your store's daily overview.", primary: { label: 'New Sale', to: '/pos', rule: 'none' } },
  { path: '/inventory/catalog', title: 'Product Catalog', description: "Manage your pharmacy's core product database and pricing.", primary: ADD_PRODUCT, secondary: START_AUDIT },
  { path: '/inventory/services', title: 'Services Catalog', description: 'Manage walk-in spa, styling, clinic, or repair services.', primary: { label: 'Add Service', to: '/inventory/services?action=add', rule: 'admin' } },
  { path: '/inventory/overview', title: 'Inventory Dashboard', description: INVENTORY_DESCRIPTION, primary: ADD_PRODUCT, secondary: START_AUDIT },
  { path: '/inventory/adjustments', title: 'Stock Adjustments', description: 'Every stock correction made outside a sale, purchase, or transfer.', primary: { label: 'Adjust Stock', to: '/inventory/adjustments?action=create', rule: 'perm', perm: 'adjust_stock_counts' }, secondary: START_AUDIT },
  { path: '/inventory/ledger', title: 'Stock Movements', description: 'Full audit trail of every stock movement: sales, receipts, and adjustments.', primary: { label: 'Transfer Stock', to: '/inventory/ledger?action=transfer', rule: 'transfer' }, secondary: START_AUDIT, fallback: ADD_PRODUCT },
  { path: '/inventory', title: 'Inventory Dashboard', description: INVENTORY_DESCRIPTION, primary: ADD_PRODUCT, secondary: START_AUDIT },
  { path: '/customers', title: 'Customer Management', description: 'View and manage customer profiles, credit, and history.', primary: { label: 'Add Customer', to: '/customers?action=add', rule: 'perm', perm: 'manage_customers' } },
  { path: '/sales', title: 'Sales History', description: 'View and manage past transactions and returns.' },
  { path: '/prescriptions', title: 'Prescription Management', description: 'Track and fulfill patient prescriptions securely.', primary: { label: 'New Prescription', to: '/prescriptions?action=add', rule: 'perm', perm: 'manage_prescriptions' } },
  { path: '/procurement/vendors', title: 'Vendors & Suppliers', description: 'Manage supplier directory and view debt.', primary: { label: 'Add Supplier', to: '/procurement/vendors?action=add', rule: 'adminPerm', perm: 'manage_suppliers' } },
  { path: '/procurement/requests', title: 'Requested Products', description: 'View and manage products requested by staff or customers.', primary: { label: 'Request Product', to: '/procurement/requests?action=add', rule: 'admin' } },
  { path: '/procurement/new', title: 'Create Purchase Order', description: 'Make new purchase orders.' },
  { path: '/procurement', title: 'Procurement', description: 'Manage suppliers, create purchase orders, and track deliveries.', primary: { label: 'Create Order', to: '/procurement/new', rule: 'adminPerm', perm: 'manage_purchase_orders' } },
  { path: '/expenses', title: 'Expenses', description: "Track and manage your pharmacy's operational expenses.", primary: { label: 'Add Expense', to: '/expenses?action=add', rule: 'expense', perm: 'record_expenses' } },
  { path: '/reports', title: 'Reporting Center', description: 'View performance metrics and generate detailed reports.' },
  { path: '/settings', title: 'Settings', description: 'Manage your pharmacy configuration and preferences.' },
];

const GUARDS = [
  { path: '/procurement/new', perm: 'manage_purchase_orders', salesStaff: false },
  { path: '/procurement/edit', perm: 'manage_purchase_orders', salesStaff: false },
  { path: '/expenses', perm: null, salesStaff: true },
];

const ICONS: Record<string, string> = {
  '/dashboard': 'dashboard', '/pos': 'cart', '/prescriptions': 'prescription', '/customers': 'users', '/procurement': 'truck',
  '/expenses': 'wallet', '/reports?tab=daily_close': 'calendar-check', '/reports': 'chart', '/activity-log': 'activity', '/settings': 'settings',
};
const TOOLTIPS: Record<string, string> = {
  '/prescriptions': 'Manage prescription queues and fulfillments',
  '/procurement': 'Manage purchase orders and vendor relations',
};
const DIRECT = ['/dashboard', '/inventory', '/pos', '/customers'];

export interface FrameModelInput {
  route: string;
  user: { first_name: string | null; username: string | null; role: string | null } | null;
  keys: readonly string[];
  storeType: string;
  storeName: string | null;
  activeStoreId: string | null;
  stores: { id: string; name: string | null }[];
  sidebarCollapsed: boolean;
  pendingChanges: number;
  /** The settings tab the user's rights open for a requested tab, and for someone holding every right. */
  resolveTab: (tab: string, everything: boolean) => string;
}

const pathOf = (route: string) => {
  let p = route.split(/[?#]/)[0] ?? '/';
  while (p.length > 1 && p.endsWith('/')) p = p.slice(0, -1);
  return p === '' ? '/' : p;
};
const covers = (base: string, path: string) => base === '/' || path === base || path.startsWith(`${base}/`);

export function pageFrameModel(input: FrameModelInput): FrameJson {
  const { user, keys } = input;
  const has = (k: string) => keys.includes(k);
  const stock = has('manage_products');
  const admin = has('manage_staff');
  const salesStaff = (user?.role ?? '').toLowerCase().replace(/[^a-z_]/g, '') === 'sales_staff';
  const passes = (a: Action | undefined) => {
    if (a === undefined) return false;
    switch (a.rule) {
      case 'none': return true;
      case 'admin': return stock;
      case 'perm': return has(a.perm!);
      case 'adminPerm': return stock && has(a.perm!);
      case 'audit': return has('perform_stock_audit');
      case 'transfer': return stock && admin && input.stores.length > 1;
      case 'expense': return (stock || salesStaff) && has(a.perm!);
    }
  };
  const actionOf = (a: Action) => ({ label: a.label, to: a.to, ...(a.opens ? { opens: a.opens } : {}) });
  const path = pathOf(input.route);
  const pharmacy = input.storeType === 'pharmacy';
  const out: FrameJson = {
    route: input.route,
    layout: covers('/pos', path) ? 'pos' : covers('/settings', path) ? 'settings' : 'default',
    hideHeaderOnNarrow: covers('/procurement/new', path),
    title: 'Kelvane', description: null, greeting: null, primaryAction: null, secondaryAction: null,
  };
  const row = ROWS.find((r) => covers(r.path, path));
  if (row) {
    out.title = row.title;
    out.description = row.description;
    if (passes(row.primary)) out.primaryAction = actionOf(row.primary!);
    else if (passes(row.fallback)) out.primaryAction = actionOf(row.fallback!);
    if (passes(row.secondary)) out.secondaryAction = actionOf(row.secondary!);
  }
  if ((path === '/' || path === '/dashboard') && user) out.greeting = { firstName: user.first_name || user.username || '' };

  const item = (label: string, itemPath: string) => ({
    label, path: itemPath, icon: itemPath === '/inventory' ? (pharmacy ? 'pill' : 'package') : (ICONS[itemPath] ?? 'circle'),
    active: covers(pathOf(itemPath), path), ...(TOOLTIPS[itemPath] ? { tooltip: TOOLTIPS[itemPath] } : {}),
  });
  const nav: [string, string][] = user === null ? [] : [['Dashboard', '/dashboard'], ['Inventory', '/inventory'], ['Point of Sale', '/pos']];
  if (user !== null) {
    if (pharmacy) nav.push(['Prescriptions', '/prescriptions']);
    nav.push(['Customers', '/customers']);
    if (admin || stock) nav.push(['Procurement', '/procurement'], ['Expenses', '/expenses'], ['Reports', '/reports'], ['Activity Log', '/activity-log'], ['Settings', '/settings']);
    else nav.push(['Expenses', '/expenses'], ['Daily Close', '/reports?tab=daily_close']);
  }
  const sidebar = nav.map(([l, p]) => item(l, p));
  out.sidebarItems = sidebar;
  out.bottomItems = user === null ? [] : [item('Home', '/dashboard'), item('Inventory', '/inventory'), { ...item('Point of Sale', '/pos'), raised: true }, item('Customers', '/customers')];
  out.moreItems = sidebar.filter((i) => !DIRECT.includes(i.path) && i.path !== '/reports?tab=daily_close');
  out.moreActive = user !== null && !DIRECT.some((p) => covers(p, path));
  out.inventoryBadge = null;
  out.sidebarCollapsed = input.sidebarCollapsed;

  let redirect: FrameJson | null = null;
  if (user === null) redirect = { to: '/login' };
  else {
    for (const g of GUARDS) {
      if (!covers(g.path, path)) continue;
      const ok = (admin || stock || (g.salesStaff && salesStaff)) && (g.perm === null || has(g.perm));
      if (!ok) redirect = { to: '/dashboard', notice: "You don't have permission to access this page" };
      if (redirect) break;
    }
    const tab = path.startsWith('/settings/') ? path.slice('/settings/'.length).split('/')[0]! : null;
    if (redirect === null && tab !== null) {
      const resolved = input.resolveTab(tab, false);
      if (resolved !== input.resolveTab(tab, true)) redirect = { to: `/settings/${resolved}` };
    }
  }
  out.redirect = redirect;
  out.storeSwitcher = {
    canSwitch: admin,
    storeName: input.storeName || 'Kelvane',
    stores: admin ? input.stores.map((s) => ({ id: s.id, name: s.name, active: s.id === input.activeStoreId })) : [],
    switchQuestion: null,
  };
  const n = input.pendingChanges;
  out.exitQuestions = {
    switch: null,
    logout: n === 0 ? null : {
      title: 'Unsynced Changes Detected',
      text: `You have ${n} offline transaction${n === 1 ? '' : 's'} pending sync. If you log out now, another user logging into this device will sync them on their account.`,
      confirmLabel: 'Sign Out Anyway', destructive: true, cancelLabel: 'Stay signed in',
    },
  };
  return out;
}
