// A small model of the core behind the bridge for screen tests of sign-in,
// settings and roles: users with PINs and a lockout, the session, the active
// store and its profile, payment accounts, permission groups and the cloud
// calls of the settings screens. Each command answers like the core does
// (values, or an Error with the core's message and code), so screens run
// unchanged above it. Tests change `state`, override one command with
// `override`, and read what was sent with `calls`.
import { vi } from 'vitest';

// The host's own answers to the page root's start-up commands (as in
// nativeStub.ts; test helpers do not import one another).
const ROOT_COMMANDS: Record<string, Handler> = {
  'plugin:sql|load': () => 'sqlite:kelvane.db',
  set_nav_bar_light: () => null,
  'plugin:window|is_maximized': () => false,
};

function hostError(message: string, code: string): Error & { code: string } {
  return Object.assign(new Error(message), { code });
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
}

export interface FakeGroup {
  id: string;
  store_id: string;
  name: string;
  based_on_role: string;
  is_default: number;
  permissions: string[];
}

// The keys each role's default group grants, for the screens' purposes.
const ALL_KEYS = [
  'process_sales', 'manage_products', 'manage_staff', 'manage_roles_permissions', 'manage_store_settings',
  'manage_payment_accounts', 'manage_online_store', 'backup_restore_data', 'manage_device_settings', 'factory_reset',
  'view_stock_quantities', 'perform_stock_audit', 'view_reports',
];
export const ROLE_PERMISSIONS: Record<string, string[]> = {
  admin: ALL_KEYS,
  manager: ALL_KEYS.filter((k) => k !== 'manage_roles_permissions' && k !== 'factory_reset'),
  specialist: ['process_sales', 'manage_products', 'manage_device_settings', 'view_stock_quantities', 'perform_stock_audit'],
  sales_staff: ['process_sales', 'view_stock_quantities'],
  auditor: ['view_reports', 'view_stock_quantities'],
};

const TAB_RULES: Record<string, string | 'admin' | null> = {
  'business-info': 'manage_store_settings', branches: 'manage_store_settings', 'receipt-settings': 'manage_store_settings',
  'register-configs': 'manage_store_settings', 'payment-methods': 'manage_payment_accounts', data: 'backup_restore_data',
  system: 'manage_device_settings', 'personal-info': 'admin', staff: 'admin', 'product-units': 'admin', categories: 'admin',
  roles: 'admin', 'danger-zone': 'admin', appearance: null, security: null, notifications: null,
};
const ALIASES: Record<string, string> = {
  account: 'personal-info', store: 'business-info', general: 'appearance', alerts: 'notifications', cloud: 'data',
};

export const CATALOG = {
  version: 3,
  permissions: [
    { key: 'process_sales', label: 'Process Sales', category: 'Sales & POS', enforced: true },
    { key: 'manage_products', label: 'Manage Products & Categories', category: 'Inventory & Stock', enforced: true },
    { key: 'perform_stock_audit', label: 'Perform Stock Audit (Physical Count)', category: 'Inventory & Stock', enforced: true },
    {
      key: 'view_stock_quantities', label: 'View Stock Quantities', category: 'Inventory & Stock', enforced: true,
      description: 'Hides stock numbers on selling and browsing screens.',
    },
    { key: 'view_reports', label: 'View Reports & Analytics', category: 'Reports & Activity', enforced: true },
    { key: 'view_dashboard', label: 'View Dashboard Overview', category: 'Reports & Activity', enforced: false },
    { key: 'manage_staff', label: 'Manage Staff', category: 'Staff & Groups', enforced: true },
    { key: 'manage_roles_permissions', label: 'Manage Roles & Permission Groups', category: 'Staff & Groups', enforced: true },
    { key: 'factory_reset', label: 'Factory Reset Device', category: 'Store & Settings', enforced: true },
  ],
  categories: ['Sales & POS', 'Inventory & Stock', 'Reports & Activity', 'Staff & Groups', 'Store & Settings'],
  defaults: ROLE_PERMISSIONS,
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
    { value: 'bank', label: 'Bank Account', formLabel: 'Bank Account' },
    { value: 'pos_terminal', label: 'POS Terminal', formLabel: 'POS Terminal' },
    { value: 'mobile_money', label: 'Mobile Money', formLabel: 'Mobile Money (OPay, Palmpay)' },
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
}

export interface FakeCore {
  state: FakeState;
  stub: NativeStub;
  /** Arguments of every call of `command`, in order. */
  calls: (command: string) => Json[];
  override: (command: string, handler: Handler) => void;
  /** The model's own answer to `command`, for overrides that wrap it. */
  answer: (command: string, args: Json) => unknown;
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
    ...initial,
  };
  const overrides: Record<string, Handler> = {};

  const user = () => state.users.find((u) => u.id === state.signedIn) ?? null;
  const sessionUser = (u: FakeUser | null) =>
    u && { id: u.id, first_name: u.first_name, last_name: u.last_name, username: u.username, email: u.email ?? null, role: u.role, store_id: u.store_id };
  const granted = () => {
    const u = user();
    if (!u) return [];
    const group = state.groups.find((g) => g.based_on_role === u.role && g.store_id === u.store_id);
    return group ? group.permissions : (ROLE_PERMISSIONS[u.role] ?? []);
  };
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
  const groupById = (id: unknown) => {
    const g = state.groups.find((x) => x.id === id);
    if (!g) throw hostError('That group no longer exists.', 'not_found');
    return g;
  };

  const handlers: Record<string, Handler> = {
    ...ROOT_COMMANDS,
    'identity.restoreSession': () => ({ user: sessionUser(user()), impersonating: false, locked: state.locked && user() !== null }),
    'identity.currentUser': () => {
      const u = user();
      const keys = granted();
      return {
        user: sessionUser(u), isAuthenticated: u !== null, isImpersonating: false, isInspecting: false, isCloudLinked: true,
        permissionGroup: null, isAdmin: keys.includes('manage_staff'), canManageStockBatch: keys.includes('manage_products'),
        canProcessSales: keys.includes('process_sales'), canViewAllActivity: false,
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
        signedIn: user() !== null, permissions: keys, isAdmin: keys.includes('manage_staff'), inspecting: false, impersonating: false,
        settingsTabs: [...Object.keys(TAB_RULES), 'diagnostics'].map((tab) => ({ tab, allowed: may(tab) })),
        ...(requested !== undefined ? { resolvedTab: may(requested) ? requested : 'appearance' } : {}),
      };
    },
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
      return applyChanges(args.changes as Json);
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
      return applyChanges(args.changes as Json);
    },
    'settings.saveBusinessInfo': (args) => {
      requirePermission('manage_store_settings');
      const changes = { ...(args.changes as Json) };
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
        default_method: a.account_type === 'pos_terminal' ? 'card' : 'transfer',
      })),
    'settings.savePaymentAccount': (args) => {
      requirePermission('manage_payment_accounts');
      const fields = args.fields as Json;
      if (String(fields.name ?? '').trim() === '') throw hostError('Account name is required', 'invalid_argument');
      const id = (args.id as string | undefined) ?? `pa_${state.now + state.paymentAccounts.length}`;
      const row = { id, store_id: state.activeStoreId, ...fields };
      state.paymentAccounts = [row, ...state.paymentAccounts.filter((a) => a.id !== id)];
      if (args.setAsDefault) state.defaults[`${state.activeStoreId}_${fields.account_type === 'pos_terminal' ? 'card' : 'transfer'}`] = id;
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
    'settings.getPersonalInfo': () =>
      cloud(() => ({ first_name: 'Ngozi', last_name: 'Eze', username: 'owner', email: 'owner@ada.test', phone: null }), 'Failed to load your account details. Check your connection and try again.'),
    'settings.listPaymentBanks': () => ({ banks: [] }),
    'permissions.catalog': () => CATALOG,
    'permissions.listGroups': () => ({ groups: state.groups.map((g) => ({ ...g, permissions: [...g.permissions] })) }),
    'permissions.grantScope': () => {
      const u = user();
      const own = state.groups.find((g) => g.based_on_role === u?.role);
      return {
        unrestricted: u?.role === 'admin' || u?.role === 'store_owner',
        ownPermissions: own ? own.permissions : granted(),
        ownGroupId: own?.id ?? null,
      };
    },
    'permissions.toggle': (args) => {
      requirePermission('manage_roles_permissions');
      const g = groupById(args.groupId);
      g.permissions = args.on ? [...new Set([...g.permissions, String(args.key)])] : g.permissions.filter((k) => k !== args.key);
      return { success: true };
    },
    'permissions.toggleMany': (args) => {
      requirePermission('manage_roles_permissions');
      const g = groupById(args.groupId);
      const keys = args.keys as string[];
      g.permissions = args.on ? [...new Set([...g.permissions, ...keys])] : g.permissions.filter((k) => !keys.includes(k));
      return { success: true };
    },
    'permissions.createGroup': (args) => {
      const id = `g-${state.groups.length + 1}`;
      state.groups.push({ id, store_id: 'store-a', name: String(args.name), based_on_role: String(args.basedOnRole), is_default: 0, permissions: [] });
      return { id };
    },
    'permissions.copyGroup': (args) => {
      const source = groupById(args.sourceId);
      const id = `g-${state.groups.length + 1}`;
      state.groups.push({ ...source, id, name: String(args.name), is_default: 0, permissions: [...source.permissions] });
      return { id };
    },
    'permissions.revertToDefault': (args) => {
      const g = groupById(args.id);
      g.permissions = [...(ROLE_PERMISSIONS[g.based_on_role] ?? [])];
      return { success: true };
    },
    'permissions.renameGroup': (args) => {
      groupById(args.id).name = String(args.name);
      return { success: true };
    },
    'permissions.deleteGroup': (args) => {
      const g = groupById(args.id);
      if (g.is_default === 1) throw hostError('Cannot delete a default group - default groups are permanent.', 'conflict');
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
    override: (command, handler) => {
      overrides[command] = handler;
      if (!(command in routed)) routed[command] = (args) => overrides[command]!(args);
    },
  };
}

