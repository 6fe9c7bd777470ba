// A small model of the core behind the bridge for screen tests of sign-in,
// settings, roles and the first run: users with PINs and a lockout, the
// session, the active store and its profile, payment accounts, permission
// groups, the cloud calls of the settings screens, and the Setup tab's flows
// with the store wizard. Each command answers like the core does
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
  /** A cloud token is stored. */
  cloudLinked: boolean;
  /** The stores the cloud account holds, for the cloud restore. */
  cloudStores: Array<{ id: string; name: string }>;
  /** Products plus sales on the device. */
  recordCount: number;
  /** The setup waiting for the wipe dialog's answer (the core keeps it). */
  pendingSetup: Json | null;
  justRestored: boolean;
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
    cloudLinked: true,
    cloudStores: [],
    recordCount: 0,
    pendingSetup: null,
    justRestored: false,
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
      return {
        user: sessionUser(u), isAuthenticated: u !== null, isImpersonating: false, isInspecting: false, isCloudLinked: state.cloudLinked,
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
    ...onboardingHandlers(),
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

