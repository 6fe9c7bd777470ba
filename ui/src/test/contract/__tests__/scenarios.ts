// The scenarios the screen tests' model of the core (../fakeCore.ts) must
// answer exactly as the real core does. Each one starts from a fresh model
// (the fixture below plus its own changes) and a fresh database holding the
// same rows, then sends its steps in order. A step names a command and its
// arguments; `capture` keeps a value of the answer (a generated id) under a
// name, and "$name" in a later step's arguments stands for that value.
//
// To cover another screen: add a scenario with the commands the screen
// sends, run `npx vitest run src/test/contract -u` (from ui/) to
// record the model's answers, and let the C++ replay (tests/contract/replay_test.cpp) tell
// where the model and the core disagree.
import { saleProduct, type FakePos } from '../../fakePos';
import { ADA, BOLA, defaultStore, OWNER, ROLE_PERMISSIONS, type FakeGroup, type FakeState, type FakeUser } from '../../fakeCore';

export interface Step {
  command: string;
  args?: Record<string, unknown>;
  /** name -> the answer's field (dotted path) whose value later steps use as "$name". */
  capture?: Record<string, string>;
}

export interface Scenario {
  name: string;
  state?: (base: FakeState) => Partial<FakeState>;
  /** The till's products, customers and held sales at the start. */
  pos?: Partial<FakePos>;
  steps: Step[];
}

const defaultGroup = (role: string, name: string): FakeGroup => ({
  id: `g-${role}`, store_id: 'store-a', name, based_on_role: role, is_default: 1, permissions: [...ROLE_PERMISSIONS[role]!],
});

/** The store's five default groups, a custom supervisor group and a team-lead group that may edit groups. */
export function contractGroups(): FakeGroup[] {
  return [
    defaultGroup('admin', 'Admin'),
    defaultGroup('manager', 'Manager'),
    defaultGroup('specialist', 'Specialist'),
    defaultGroup('sales_staff', 'Sales Staff'),
    defaultGroup('auditor', 'Auditor'),
    { id: 'g-sup', store_id: 'store-a', name: 'Supervisor', based_on_role: 'sales_staff', is_default: 0, permissions: ['process_sales', 'perform_stock_audit'] },
    {
      id: 'g-lead', store_id: 'store-a', name: 'Team Lead', based_on_role: 'manager', is_default: 0,
      permissions: ['process_sales', 'hold_sales', 'perform_stock_audit', 'manage_staff', 'manage_roles_permissions'],
    },
  ];
}

const STORE_OWNER: FakeUser = {
  id: 'u-ngozi', username: 'ngozi', first_name: 'Ngozi', last_name: 'Eze', role: 'store_owner', store_id: null, pin: '2468',
};

const SUPER_ADMIN: FakeUser = {
  id: 'u-sam', username: 'sam', first_name: 'Sam', last_name: 'Okafor', role: 'super_admin', store_id: null, pin: '1357',
};

const SPECIALIST: FakeUser = {
  id: 'u-chidi', username: 'chidi', first_name: 'Chidi', last_name: 'Nwosu', role: 'specialist', store_id: 'store-a', pin: '9753',
};

const login = (user: FakeUser): Step => ({ command: 'identity.login', args: { identifier: user.username, secret: user.pin } });
const users = (...extra: FakeUser[]) => () => ({ users: [ADA, BOLA, OWNER, ...extra] });

export const SCENARIOS: Scenario[] = [
  {
    name: 'the receipt settings read with the default footer, save in one update and refuse other keys',
    steps: [
      login(ADA),
      { command: 'receipts.getReceiptSettings' },
      { command: 'receipts.saveReceiptSettings', args: { changes: { receipt_tagline: 'Care first', receipt_footer: '', show_barcode_on_receipt: 0, receipt_logo_position: 'beside' } } },
      { command: 'receipts.saveReceiptSettings', args: { changes: { logo_url: 'data:image/png;base64,AAAA' } } },
      { command: 'receipts.saveReceiptSettings', args: { changes: {} } },
      { command: 'receipts.getReceiptSettings' },
      login(BOLA),
      { command: 'receipts.getReceiptSettings' },
      { command: 'receipts.saveReceiptSettings', args: { changes: { receipt_tagline: 'Mine now' } } },
    ],
  },
  {
    name: 'the direct receipt printer is a setting of the device, checked field by field',
    steps: [
      { command: 'receipts.testDirectPrinter' },
      login(ADA),
      { command: 'receipts.testDirectPrinter' },
      { command: 'receipts.setDirectPrinter', args: { mode: 'device', devicePath: '/etc/passwd' } },
      { command: 'receipts.setDirectPrinter', args: { mode: 'network', host: '' } },
      { command: 'receipts.setDirectPrinter', args: { mode: 'network', host: '300.1.1.1' } },
      { command: 'receipts.setDirectPrinter', args: { mode: 'network', host: '192.168.1.50', port: 70000 } },
      { command: 'receipts.setDirectPrinter', args: { mode: 'device', devicePath: '/dev/usb/lp0', columns: 40 } },
      { command: 'receipts.setDirectPrinter', args: { mode: 'device', devicePath: '/dev/usb/lp0', columns: 42, drawerKick: true } },
      login(BOLA),
      { command: 'receipts.setDirectPrinter', args: { mode: 'off' } },
    ],
  },
  {
    name: 'the receipt paper size belongs to the device, and bad document requests are refused',
    steps: [
      { command: 'receipts.getPaperSize' },
      { command: 'receipts.setPaperSize', args: { paperSize: 'a4' } },
      login(ADA),
      { command: 'receipts.setPaperSize', args: { paperSize: 'letter' } },
      { command: 'receipts.getPaperSize' },
      { command: 'receipts.setPaperSize', args: { paperSize: 'a4' } },
      { command: 'receipts.getPaperSize' },
      { command: 'receipts.getReceiptDocument', args: { source: { sample: true }, documentType: 'invoice' } },
      { command: 'receipts.getReceiptDocument', args: { source: { sample: true }, paperSize: 'letter' } },
      { command: 'receipts.getReceiptDocument', args: { source: {}, documentType: 'receipt' } },
    ],
  },
  {
    name: 'the cloud link dialog reads the registration page from the cloud setting',
    steps: [{ command: 'cloud.getBaseURL' }],
  },
  {
    name: 'the shell counts pending changes and a run needs a signed-in user and a cloud client',
    steps: [
      { command: 'sync.getPendingCount' },
      { command: 'sync.sync', args: { manual: true } },
      login(OWNER),
      { command: 'sync.sync', args: { manual: true } },
    ],
  },
  {
    name: 'the catalogue is the core\'s',
    steps: [{ command: 'permissions.catalog' }],
  },
  {
    name: 'a store owner passes every check without a group and may grant anything',
    state: users(STORE_OWNER),
    steps: [
      login(STORE_OWNER),
      { command: 'settings.getAccess', args: { tab: 'branches' } },
      { command: 'permissions.grantScope' },
      { command: 'identity.currentUser' },
      { command: 'permissions.toggle', args: { groupId: 'g-sup', key: 'factory_reset', on: true } },
      { command: 'permissions.listGroups' },
    ],
  },
  {
    name: 'a super administrator is unrestricted like the store owner',
    state: users(SUPER_ADMIN),
    steps: [
      login(SUPER_ADMIN),
      { command: 'permissions.grantScope' },
      { command: 'settings.getAccess', args: { tab: 'roles' } },
      { command: 'permissions.toggleMany', args: { groupId: 'g-lead', keys: ['factory_reset', 'view_activity_log'], on: true } },
      { command: 'permissions.copyGroup', args: { sourceId: 'g-admin', name: 'Admins too' }, capture: { copy: 'id' } },
      { command: 'permissions.listGroups' },
    ],
  },
  {
    name: 'an admin is limited by its group, yet its grants are not',
    state: (base) => ({ users: base.users.map((u) => (u.id === OWNER.id ? { ...u, permission_group_id: 'g-sup' } : u)) }),
    steps: [
      login(OWNER),
      { command: 'settings.getAccess', args: { tab: 'roles' } },
      { command: 'permissions.grantScope' },
      { command: 'permissions.toggle', args: { groupId: 'g-admin', key: 'factory_reset', on: false } },
      { command: 'identity.currentUser' },
    ],
  },
  {
    name: 'a manager grants only what its own group holds',
    state: (base) => ({ users: base.users.map((u) => (u.id === ADA.id ? { ...u, permission_group_id: 'g-lead' } : u)) }),
    steps: [
      login(ADA),
      { command: 'settings.getAccess', args: { tab: 'roles' } },
      { command: 'permissions.grantScope' },
      { command: 'permissions.listGroups' },
      { command: 'permissions.toggle', args: { groupId: 'g-sup', key: 'factory_reset', on: true } },
      { command: 'permissions.toggle', args: { groupId: 'g-admin', key: 'process_sales', on: false } },
      { command: 'permissions.toggle', args: { groupId: 'g-lead', key: 'manage_roles_permissions', on: false } },
      { command: 'permissions.toggle', args: { groupId: 'g-sup', key: 'no_such_key', on: true } },
      { command: 'permissions.toggleMany', args: { groupId: 'g-sup', keys: ['hold_sales', 'process_sales'], on: true } },
      { command: 'permissions.copyGroup', args: { sourceId: 'g-admin', name: 'Admins too' } },
      { command: 'permissions.createGroup', args: { name: '  Floor  ', basedOnRole: 'sales_staff' }, capture: { floor: 'id' } },
      { command: 'permissions.toggle', args: { groupId: '$floor', key: 'hold_sales', on: true } },
      { command: 'permissions.listGroups' },
    ],
  },
  {
    name: 'sales staff neither opens nor changes the editor',
    steps: [
      login(BOLA),
      { command: 'settings.getAccess', args: { tab: 'store' } },
      { command: 'permissions.grantScope' },
      { command: 'permissions.toggle', args: { groupId: 'g-sup', key: 'process_sales', on: false } },
      { command: 'permissions.createGroup', args: { name: 'Mine', basedOnRole: 'sales_staff' } },
      { command: 'identity.currentUser' },
    ],
  },
  {
    name: 'default groups are permanent and a group with staff stays',
    state: (base) => ({ users: [...base.users.map((u) => (u.id === BOLA.id ? { ...u, permission_group_id: 'g-sup' } : u)), STORE_OWNER] }),
    steps: [
      login(STORE_OWNER),
      { command: 'permissions.renameGroup', args: { id: 'g-manager', name: 'Bosses' } },
      { command: 'permissions.deleteGroup', args: { id: 'g-manager' } },
      { command: 'permissions.deleteGroup', args: { id: 'g-sup' } },
      { command: 'permissions.deleteGroup', args: { id: 'g-missing' } },
      { command: 'permissions.renameGroup', args: { id: 'g-lead', name: ' Shift Lead ' } },
      { command: 'permissions.toggle', args: { groupId: 'g-manager', key: 'process_sales', on: false } },
      { command: 'permissions.revertToDefault', args: { id: 'g-manager' } },
      { command: 'permissions.revertToDefault', args: { id: 'g-sup' } },
      { command: 'permissions.createGroup', args: { name: '   ', basedOnRole: 'auditor' } },
      { command: 'permissions.listGroups' },
    ],
  },
  {
    name: 'a terminal becomes this device\'s card default in the active store',
    steps: [
      login(ADA),
      {
        command: 'settings.savePaymentAccount',
        args: { fields: { name: 'Till 1', account_type: 'pos_terminal', bank_name: '', account_number: '' }, setAsDefault: true },
        capture: { till: 'id' },
      },
      { command: 'settings.getDefaultPaymentAccounts' },
      { command: 'settings.getPaymentAccounts' },
    ],
  },
  {
    name: 'business details the core refuses name their field',
    steps: [
      login(ADA),
      { command: 'settings.saveBusinessInfo', args: { changes: { name: '   ', email: 'ada@pharmacy.ng' } } },
      { command: 'settings.saveBusinessInfo', args: { changes: { name: 'Ada', email: 'not-an-email' } } },
      { command: 'settings.saveBusinessInfo', args: { changes: { phone: 'call me maybe' } } },
      { command: 'settings.saveBusinessInfo', args: { changes: { address: 'x'.repeat(2000) } } },
      { command: 'settings.updateStore', args: { changes: { logo_url: `data:image/png;base64,${btoa('Shopping list: milk, bread')}` } } },
      { command: 'settings.updateStore', args: { changes: { currency: 'NGN', vat_percentage: 150, reseller_commission_percentage: 0 } } },
    ],
  },
  {
    name: 'personal info without the cloud is the signed-in user\'s own account',
    state: () => ({ cloudOnline: false }),
    steps: [login(OWNER), { command: 'settings.getPersonalInfo' }],
  },
  {
    name: 'the last payment method stays on',
    state: () => ({ stores: [{ ...defaultStore(), enabled_payment_methods: '["cash"]' }] }),
    steps: [login(ADA), { command: 'settings.updatePaymentMethods', args: { changes: { enabled_payment_methods: [] } } }],
  },
  {
    name: 'group names are given and unique ignoring case, and a new group starts from its tier',
    state: users(STORE_OWNER),
    steps: [
      login(STORE_OWNER),
      { command: 'permissions.createGroup', args: { name: '', basedOnRole: 'manager' } },
      { command: 'permissions.createGroup', args: { name: ' manager ', basedOnRole: 'manager' } },
      { command: 'permissions.copyGroup', args: { sourceId: 'g-sup', name: 'SUPERVISOR' } },
      { command: 'permissions.renameGroup', args: { id: 'g-lead', name: 'supervisor' } },
      { command: 'permissions.renameGroup', args: { id: 'g-lead', name: 'TEAM LEAD' } },
      { command: 'permissions.createGroup', args: { name: 'Floor', basedOnRole: 'sales_staff' }, capture: { floor: 'id' } },
      { command: 'permissions.listGroups' },
    ],
  },
  {
    name: 'a fresh device starts on this device only, once',
    state: () => ({ users: [], stores: [], activeStoreId: null, groups: [] }),
    steps: [
      { command: 'identity.deviceSetupState' },
      {
        command: 'identity.startOffline',
        args: { storeType: 'pharmacy', storeName: 'Ada Pharmacy', firstName: 'Ngozi', lastName: 'Eze', username: 'ngozi', pin: '12' },
      },
      {
        command: 'identity.startOffline',
        args: { storeType: 'pharmacy', storeName: ' Ada Pharmacy ', firstName: 'Ngozi', lastName: 'Eze', username: 'NGOZI', pin: '2468' },
        capture: { admin: 'user.id', store: 'user.store_id' },
      },
      { command: 'identity.deviceSetupState' },
      {
        command: 'identity.startOffline',
        args: { storeType: 'grocery', storeName: 'Second', firstName: 'Bola', lastName: 'Ade', username: 'bola', pin: '1357' },
      },
    ],
  },
  {
    name: 'categories and the store units of the settings tabs, as the core keeps them',
    steps: [
      login(OWNER),
      { command: 'inventory.createCategory', args: { name: '  Anti Biotics ' }, capture: { antibiotics: 'id' } },
      { command: 'inventory.createCategory', args: { name: 'ANTI biotics' } },
      { command: 'inventory.createCategory', args: { name: '   ' } },
      { command: 'inventory.createCategory', args: { name: 'vitamins' }, capture: { vitamins: 'id' } },
      { command: 'inventory.getCategoryList' },
      { command: 'inventory.renameCategory', args: { categoryId: '$vitamins', name: 'anti biotics' } },
      { command: 'inventory.renameCategory', args: { categoryId: '$vitamins', name: 'Vitamins & Minerals' } },
      { command: 'inventory.deleteCategory', args: { categoryId: '$antibiotics' } },
      { command: 'inventory.getCategoryList' },
      { command: 'inventory.addCustomUnit', args: { name: ' Softgel ' } },
      { command: 'inventory.addCustomUnit', args: { name: 'CARTON' } },
      { command: 'inventory.addCustomUnit', args: { name: '' } },
      { command: 'inventory.removeCustomUnit', args: { name: 'softgel' } },
      { command: 'inventory.getUnitOptions' },
    ],
  },
  {
    name: 'category names are shown with capitalised words when the store turns upper case off',
    state: (base) => ({ stores: base.stores.map((s) => ({ ...s, uppercase_display_enabled: 0 })) }),
    steps: [
      login(OWNER),
      { command: 'inventory.createCategory', args: { name: 'cough and cold' }, capture: { cough: 'id' } },
      { command: 'inventory.getCategoryList' },
    ],
  },
  {
    name: 'products are created with a new category and a bulk unit, and the catalogue pages, sorts and searches them',
    steps: [
      login(OWNER),
      {
        command: 'inventory.createProduct',
        args: { data: { name: ' Amoxil Caps ', category_id: 'Antibiotics', selling_price: 1500, reorder_level: 5, base_unit: 'Capsule', bulk_unit: 'Pack', units_per_bulk: 10 } },
        capture: { amoxil: 'id' },
      },
      { command: 'inventory.createProduct', args: { data: { name: 'Panadol Extra', selling_price: 300, reorder_level: 20, base_unit: 'Tablet', units_per_bulk: 1 } }, capture: { panadol: 'id' } },
      { command: 'inventory.createProduct', args: { data: { name: 'Ampiclox', category_id: 'antibiotics', selling_price: 900, reorder_level: 10, base_unit: 'Capsule', units_per_bulk: 1 } }, capture: { ampiclox: 'id' } },
      { command: 'inventory.createProduct', args: { data: { name: '   ', selling_price: 100, reorder_level: 1, base_unit: 'Tablet', units_per_bulk: 1 } } },
      { command: 'inventory.createProduct', args: { data: { name: 'Flagyl', selling_price: -5, reorder_level: 1, base_unit: 'Tablet', units_per_bulk: 1 } } },
      { command: 'inventory.getCategoryList', capture: { antibiotics: 'rows.0.id' } },
      { command: 'inventory.getCatalogPage', args: { sort: 'selling_price', direction: 'desc', offset: 0, limit: 2 } },
      { command: 'inventory.getCatalogPage', args: { sort: 'selling_price', direction: 'desc', offset: 2, limit: 2 } },
      { command: 'inventory.getCatalogPage', args: { search: 'amp', sort: 'name' } },
      { command: 'inventory.quickEditProduct', args: { productId: '$panadol', sellingPrice: 350, reorderLevel: 15, categoryName: 'Analgesics' }, capture: { analgesics: 'categoryId' } },
      { command: 'inventory.quickEditProduct', args: { productId: '$panadol', reorderLevel: 2.5 } },
      { command: 'inventory.quickEditProduct', args: { productId: '$amoxil', categoryName: '' } },
      { command: 'inventory.getCatalogPage', args: { sort: 'name' } },
    ],
  },
  {
    name: 'a counted product shows its stock, batch and movement, and keeps from deletion while it holds stock',
    steps: [
      login(OWNER),
      { command: 'inventory.createProduct', args: { data: { name: 'Vitamin C', selling_price: 200, reorder_level: 5, base_unit: 'Tablet', units_per_bulk: 1 } }, capture: { vitc: 'id' } },
      { command: 'inventory.createProduct', args: { data: { name: 'Zinc', selling_price: 150, reorder_level: 5, base_unit: 'Tablet', units_per_bulk: 1 } }, capture: { zinc: 'id' } },
      { command: 'inventory.recordQuickStockCount', args: { productId: '$vitc', countedQuantity: 12 }, capture: { audit: 'auditId' } },
      { command: 'inventory.recordQuickStockCount', args: { productId: '$vitc', countedQuantity: 12 } },
      { command: 'inventory.recordQuickStockCount', args: { productId: '$vitc', countedQuantity: -1 } },
      { command: 'inventory.getProductDetails', args: { productId: '$vitc' } },
      { command: 'inventory.getStockBatchesForProductDetails', args: { productId: '$vitc' }, capture: { batch: 'rows.0.id' } },
      { command: 'inventory.listMovements', args: { productId: '$vitc' }, capture: { movement: 'rows.0.id' } },
      { command: 'inventory.getProductDeletionBlockers', args: { productId: '$vitc' } },
      { command: 'inventory.deleteProduct', args: { productId: '$vitc' } },
      { command: 'inventory.getProductDeletionBlockers', args: { productId: '$zinc' } },
      { command: 'inventory.deleteProduct', args: { productId: '$zinc' } },
      { command: 'inventory.getProductDetails', args: { productId: '$zinc' } },
      { command: 'inventory.getInventoryOverview' },
    ],
  },
  {
    name: 'a product edited through the form, its creator and the movement filters',
    steps: [
      login(OWNER),
      { command: 'inventory.createProduct', args: { data: { name: 'Flagyl', selling_price: 400, reorder_level: 4, base_unit: 'Tablet', units_per_bulk: 1 } }, capture: { flagyl: 'id' } },
      { command: 'inventory.updateProduct', args: { productId: '$flagyl', data: { name: ' Flagyl 400 ', category_id: 'Antiprotozoals', units_per_bulk: 0 } } },
      { command: 'inventory.updateProduct', args: { productId: '$flagyl', data: { colour: 'red' } } },
      { command: 'inventory.updateProduct', args: { productId: '$flagyl', data: { name: ' Flagyl 400 ', category_id: 'Antiprotozoals', strength: ' 400mg ' } } },
      { command: 'inventory.getCategoryList', capture: { antiprotozoals: 'rows.0.id' } },
      { command: 'inventory.getProductDetails', args: { productId: '$flagyl' } },
      { command: 'inventory.updateProduct', args: { productId: 'p-missing', data: { name: 'Ghost' } } },
      { command: 'inventory.getProductCreator', args: { productId: '$flagyl' } },
      { command: 'inventory.getMovementTypes' },
    ],
  },
  {
    name: 'an order\'s figures are the save\'s arithmetic, and a delivery with nothing owed brings no notice',
    steps: [
      login(OWNER),
      { command: 'procurement.computeOrderTotals', args: { type: 'standard', lines: [{ productId: 'p', bulkQuantity: 2, unitCost: 1250.5, unitsPerBulk: 12 }] } },
      {
        command: 'procurement.computeOrderTotals',
        args: {
          type: 'immediate',
          paymentStatus: 'partial',
          amountPaid: 100000,
          lines: [
            { productId: 'p', bulkQuantity: 3, unitCost: 1000, unitsPerBulk: 12, costPriceOverride: 85.555 },
            { productId: 'q', bulkQuantity: 1, unitCost: 99.999, unitsPerBulk: 0, costPriceOverride: '' },
          ],
        },
      },
      { command: 'procurement.computeOrderTotals', args: { type: 'standard', paymentStatus: 'paid', lines: [{ productId: 'p', bulkQuantity: 1, unitCost: 10, costPriceOverride: 1 }] } },
      { command: 'procurement.computeOrderTotals', args: { type: 'standard', lines: [{ productId: 'p', bulkQuantity: 1.5, unitCost: 10 }] } },
      { command: 'procurement.computeOrderTotals', args: { type: 'standard', lines: [{ productId: 'p', bulkQuantity: 1, unitCost: 'ten' }] } },
      { command: 'procurement.createPurchaseOrder', args: { supplierId: '__self__', type: 'standard', lines: [] } },
      {
        command: 'inventory.createProduct',
        args: { data: { name: 'Amoxil Caps', selling_price: 250, reorder_level: 5, base_unit: 'Capsule', bulk_unit: 'Carton', units_per_bulk: 12 } },
        capture: { amoxil: 'id' },
      },
      { command: 'procurement.previewOwedSettlement', args: { lines: [{ productId: '$amoxil', bulkQuantity: 1 }] } },
      { command: 'procurement.previewOwedSettlement', args: { lines: [{ productId: '$amoxil', bulkQuantity: -1 }] } },
      { command: 'procurement.isReceivablePurchaseOrderStatus', args: { status: 'partially_received' } },
      { command: 'procurement.isReceivablePurchaseOrderStatus', args: { status: 'received' } },
      { command: 'procurement.deriveSaleStockOwedStatus', args: { owed: 0, settled: 0 } },
      { command: 'procurement.deriveSaleStockOwedStatus', args: { owed: 5, settled: 0 } },
      { command: 'procurement.deriveSaleStockOwedStatus', args: { owed: 5, settled: 2 } },
      { command: 'procurement.deriveSaleStockOwedStatus', args: { owed: 5, settled: 5 } },
    ],
  },
  {
    name: 'a cashier and a specialist are refused the catalogue changes their rights leave out, and nothing changes',
    state: users(SPECIALIST),
    steps: [
      login(OWNER),
      { command: 'inventory.createProduct', args: { data: { name: 'Amoxil', selling_price: 500, reorder_level: 5, base_unit: 'Capsule', units_per_bulk: 1 } }, capture: { amoxil: 'id' } },
      { command: 'inventory.recordQuickStockCount', args: { productId: '$amoxil', countedQuantity: 8 }, capture: { audit: 'auditId' } },
      { command: 'inventory.createCategory', args: { name: 'Antibiotics' }, capture: { antibiotics: 'id' } },
      login(BOLA),
      { command: 'inventory.createProduct', args: { data: { name: 'Flagyl', selling_price: 300, reorder_level: 1, base_unit: 'Tablet', units_per_bulk: 1 } } },
      { command: 'inventory.updateProduct', args: { productId: '$amoxil', data: { name: 'Amoxil 500' } } },
      { command: 'inventory.quickEditProduct', args: { productId: '$amoxil', reorderLevel: 9 } },
      { command: 'inventory.recordQuickStockCount', args: { productId: '$amoxil', countedQuantity: 0 } },
      { command: 'inventory.deleteProduct', args: { productId: '$amoxil' } },
      { command: 'inventory.createCategory', args: { name: 'Vitamins' } },
      { command: 'inventory.renameCategory', args: { categoryId: '$antibiotics', name: 'Antibiotic' } },
      { command: 'inventory.deleteCategory', args: { categoryId: '$antibiotics' } },
      { command: 'inventory.addCustomUnit', args: { name: 'Softgel' } },
      { command: 'inventory.removeCustomUnit', args: { name: 'Pack' } },
      { command: 'inventory.listMovements' },
      { command: 'inventory.getCatalogPage', args: { sort: 'name' } },
      { command: 'inventory.getProductDetails', args: { productId: '$amoxil' } },
      { command: 'inventory.getInventoryOverview', args: { date: '2026-03-01' } },
      login(SPECIALIST),
      { command: 'inventory.quickEditProduct', args: { productId: '$amoxil', sellingPrice: 550 } },
      { command: 'inventory.deleteProduct', args: { productId: '$amoxil' } },
      { command: 'inventory.getProductDetails', args: { productId: '$amoxil' } },
      { command: 'inventory.getInventoryOverview', args: { date: '2026-03-01' } },
    ],
  },
  {
    name: 'the frame answers each user with their own rights',
    state: (base) => ({
      users: [...base.users, STORE_OWNER],
      stores: [defaultStore(), defaultStore({ id: 'store-b', name: 'Bea Mart', store_type: 'grocery', store_slug: 'bea' })],
    }),
    steps: [
      { command: 'system.getPageFrame', args: { route: '/dashboard' } },
      login(STORE_OWNER),
      { command: 'system.getPageFrame', args: { route: '/inventory/ledger' } },
      { command: 'system.getPageFrame', args: { route: '/procurement/vendors/v-1?tab=debt' } },
      login(ADA),
      { command: 'system.getPageFrame', args: { route: '/dashboard' } },
      { command: 'system.getPageFrame', args: { route: '/inventory/ledger' } },
      { command: 'system.getPageFrame', args: { route: '/settings/roles' } },
      login(BOLA),
      { command: 'system.getPageFrame', args: { route: '/expenses' } },
      { command: 'system.getPageFrame', args: { route: '/procurement/new' } },
      { command: 'system.getPageFrame', args: { route: '/settings/staff' } },
      { command: 'system.getPageFrame', args: { route: '/settings/general' } },
    ],
  },
  {
    name: 'the sidebar preference and the screen lock',
    steps: [
      login(ADA),
      { command: 'system.setSidebarCollapsed', args: { collapsed: false } },
      { command: 'system.getPageFrame', args: { route: '/pos' } },
      { command: 'system.lock', args: { accountSelection: true } },
      { command: 'system.getLockState' },
      login(BOLA),
      { command: 'system.getLockState' },
      { command: 'system.lock', args: { accountSelection: false } },
    ],
  },
  {
    name: 'the payment dialog reads the store\'s methods in order, the accounts each method may use and this device\'s valid defaults',
    state: () => ({
      users: [ADA, BOLA, OWNER],
      stores: [defaultStore({ enabled_payment_methods: '["mixed","transfer","cash","card"]', require_payment_account: 1, require_sale_notes: 1 })],
    }),
    steps: [
      login(ADA),
      { command: 'settings.savePaymentAccount', args: { fields: { name: 'Till 1', account_type: 'pos_terminal', bank_name: '', account_number: '' } }, capture: { till: 'id' } },
      { command: 'settings.savePaymentAccount', args: { fields: { name: 'Main', account_type: 'bank', bank_name: 'GTBank', account_number: '0123' }, setAsDefault: true }, capture: { main: 'id' } },
      // Checkout once kept its defaults beside the settings' record instead of
      // in it, so a default set in the settings never reached the dialog.
      { command: 'pos.getPaymentOptions' },
      // A terminal cannot take transfers, and only card and transfer have defaults.
      { command: 'pos.setDefaultPaymentAccount', args: { method: 'transfer', accountId: '$till' } },
      { command: 'pos.setDefaultPaymentAccount', args: { method: 'card', accountId: '$till' } },
      { command: 'pos.setDefaultPaymentAccount', args: { method: 'transfer', accountId: null } },
      { command: 'pos.getPaymentOptions' },
      { command: 'settings.getDefaultPaymentAccounts' },
    ],
  },
  {
    name: 'checkout refuses an empty cart and a missing request id and records nothing; the quick amounts follow the notes',
    steps: [
      login(BOLA),
      { command: 'pos.validatePayment', args: { paymentMethod: 'cash', amountTendered: '5000' } },
      { command: 'pos.validatePayment', args: { paymentMethod: 'mixed', splits: [{ method: 'cash', amount: 100 }, { method: 'credit', amount: 50 }] } },
      { command: 'pos.completeSale', args: { requestId: '', paymentMethod: 'cash', amountTendered: '5000' } },
      { command: 'pos.completeSale', args: { requestId: 'r-1', paymentMethod: 'cash', amountTendered: '5000' } },
      { command: 'pos.getQuickCashOptions', args: { total: 4250 } },
      { command: 'pos.getQuickCashOptions', args: { total: 999.5 } },
      { command: 'pos.getQuickCashOptions', args: { total: 0 } },
      { command: 'pos.getRecentSales' },
    ],
  },
  {
    name: 'the till\'s cart answers its lines, figures, notices and refusals as the core does',
    state: (base) => ({ stores: base.stores.map((st) => ({ ...st, vat_percentage: 7.5 })) }),
    pos: {
      products: [
        saleProduct('p1', 'glucometer', 1234.55, 5, { cost_price: 40, batch_number: 'GL-1', barcode: '6151100' }),
        saleProduct('p2', 'zinc tablets', 200, 10, { cost_price: 12.5, batch_number: 'ZN-1', reorder_level: 4 }),
        saleProduct('p3', 'amoxil', 50, 0),
      ],
      services: [
        { id: 'sv1', name: 'blood pressure check', category: 'Clinic', code: 'BP-1', price: 500 },
        { id: 'sv2', name: 'ear piercing', category: '', code: '', price: -20 },
      ],
    },
    steps: [
      login(OWNER),
      { command: 'pos.getCart' },
      { command: 'pos.addToCart', args: { productId: 'p1' } },
      { command: 'pos.addToCart', args: { productId: 'p1', quantity: 5 } },
      { command: 'pos.addToCart', args: { productId: 'p2', quantity: 2 } },
      { command: 'pos.updateQuantity', args: { lineId: 'p2', quantity: 3 } },
      { command: 'pos.updateQuantity', args: { lineId: 'p2', quantity: 1.5 } },
      { command: 'pos.updateQuantity', args: { lineId: 'p2', quantity: -1 } },
      { command: 'pos.updateQuantity', args: { lineId: 'p2', quantity: 11 } },
      { command: 'pos.setDiscountType', args: { type: 'percentage' } },
      { command: 'pos.setDiscount', args: { value: 150 } },
      { command: 'pos.setDiscount', args: { value: 10 } },
      { command: 'pos.setDiscountType', args: { type: 'half' } },
      { command: 'pos.removeFromCart', args: { lineId: 'p1' } },
      { command: 'pos.undoRemoveFromCart' },
      { command: 'pos.undoRemoveFromCart' },
      { command: 'pos.addToCart', args: { productId: 'p3' } },
      { command: 'pos.addToCart', args: { productId: 'nope' } },
      { command: 'pos.updateQuantity', args: { lineId: 'p1', quantity: 0 } },
      { command: 'pos.lookupCode', args: { code: ' 6151100 ' } },
      { command: 'pos.getServices', args: { term: 'CLINIC' } },
      { command: 'pos.getServices' },
      { command: 'pos.addServiceToCart', args: { serviceId: 'sv1', quantity: 2 } },
      { command: 'pos.addServiceToCart', args: { serviceId: 'sv2' } },
      { command: 'pos.addServiceToCart', args: { serviceId: 'sv1' } },
      { command: 'pos.addServiceToCart', args: { serviceId: 'sv9' } },
      { command: 'pos.searchProducts', args: { term: 'zinc' } },
      { command: 'pos.clearCart' },
      { command: 'pos.getCart' },
    ],
  },
  {
    name: 'a held sale is parked for a customer, listed, refused over a full cart and recalled',
    pos: {
      products: [saleProduct('p2', 'zinc tablets', 200, 10, { cost_price: 12.5, batch_number: 'ZN-1' }), saleProduct('p4', 'vitamin c', 850, 3, { batch_number: 'VC-1' })],
      customers: [
        { id: 'c1', first_name: 'Chidi', last_name: 'Okeke', phone: '0803 111', loyalty_points: 40, outstanding_balance: 0 },
        { id: 'c2', first_name: 'Amaka', last_name: 'Eze', phone: '0805 222', loyalty_points: 0, outstanding_balance: 1500 },
      ],
    },
    steps: [
      login(OWNER),
      { command: 'pos.holdTransaction' },
      { command: 'pos.addToCart', args: { productId: 'p2', quantity: 2 } },
      { command: 'pos.setDiscountType', args: { type: 'percentage' } },
      { command: 'pos.setDiscount', args: { value: 10 } },
      { command: 'pos.holdTransaction', args: { customerId: 'nobody' } },
      { command: 'pos.holdTransaction', args: { customerId: 'c1', notes: 'back at 3' }, capture: { held: 'id' } },
      { command: 'pos.getHeldTransactionCount' },
      { command: 'pos.getHeldTransactions' },
      { command: 'pos.addToCart', args: { productId: 'p4' } },
      { command: 'pos.recallHeldTransaction', args: { id: '$held' } },
      { command: 'pos.recallHeldTransaction', args: { id: 'missing', replaceCart: true } },
      { command: 'pos.recallHeldTransaction', args: { id: '$held', replaceCart: true } },
      { command: 'pos.getHeldTransactionCount' },
      { command: 'pos.deleteHeldTransaction', args: { id: '$held' } },
      { command: 'customers.searchCustomers', args: { term: ' chidi ' } },
      { command: 'customers.searchCustomers', args: { term: '080' } },
      { command: 'customers.searchCustomers', args: { limit: 0 } },
    ],
  },
  {
    name: 'a cart is paid: the live figures, the refusals in order, one sale per request id and the emptied cart',
    state: (base) => ({ stores: base.stores.map((st) => ({ ...st, require_payment_account: 1 })) }),
    pos: { products: [saleProduct('p2', 'zinc tablets', 200, 10, { cost_price: 12.5, batch_number: 'ZN-1' }), saleProduct('p4', 'vitamin c', 850, 3, { batch_number: 'VC-1' })] },
    steps: [
      login(ADA),
      { command: 'settings.savePaymentAccount', args: { fields: { name: 'Till 1', account_type: 'pos_terminal', bank_name: '', account_number: '' } }, capture: { till: 'id' } },
      { command: 'pos.addToCart', args: { productId: 'p2', quantity: 2 } },
      { command: 'pos.addToCart', args: { productId: 'p4', quantity: 3 } },
      { command: 'pos.getPaymentOptions' },
      { command: 'pos.validatePayment', args: { paymentMethod: 'cash', amountTendered: '2000' } },
      { command: 'pos.validatePayment', args: { paymentMethod: 'cash', amountTendered: '' } },
      { command: 'pos.validatePayment', args: { paymentMethod: 'cash', amountTendered: '3500' } },
      { command: 'pos.validatePayment', args: { paymentMethod: 'credit' } },
      { command: 'pos.validatePayment', args: { paymentMethod: 'mixed', splits: [{ method: 'cash', amount: 2000 }, { method: 'card', amount: 1000 }] } },
      { command: 'pos.validatePayment', args: { paymentMethod: 'mixed', splits: [{ method: 'cash', amount: 2000 }, { method: 'card', amount: 1000 }, { method: 'cash', amount: -5 }] } },
      { command: 'pos.validatePayment', args: { paymentMethod: 'mixed', splits: [{ method: 'cash', amount: 2000 }, { method: 'transfer', amount: 1000, accountId: '$till' }] } },
      { command: 'pos.validatePayment', args: { paymentMethod: 'transfer' } },
      { command: 'pos.validatePayment', args: { paymentMethod: 'card', accountId: '$till' } },
      { command: 'pos.completeSale', args: { requestId: 'checkout-1', paymentMethod: 'cash', amountTendered: '2949.99' } },
      { command: 'pos.completeSale', args: { requestId: 'checkout-1', paymentMethod: 'cash', amountTendered: -1 } },
      { command: 'pos.completeSale', args: { requestId: 'checkout-1', paymentMethod: 'cash', amountTendered: '3500' }, capture: { sale: 'saleId', txn: 'transactionNumber' } },
      { command: 'pos.completeSale', args: { requestId: 'checkout-1', paymentMethod: 'cash', amountTendered: '3500' } },
      { command: 'pos.getCart' },
    ],
  },
  {
    name: 'a customer payment lowers the balance, and refused payments say why and change nothing',
    pos: {
      customers: [
        { id: 'c1', first_name: 'Chidi', last_name: 'Okeke', phone: '0803 111', loyalty_points: 40, outstanding_balance: 0 },
        { id: 'c2', first_name: 'Amaka', last_name: 'Eze', phone: '0805 222', loyalty_points: 0, outstanding_balance: 1500.005 },
      ],
    },
    steps: [
      { command: 'customers.recordCustomerPayment', args: { customerId: 'c2', amount: 100 } },
      login(OWNER),
      { command: 'customers.recordCustomerPayment', args: { customerId: 'c2', amount: 0, method: 'cash', notes: '' } },
      { command: 'customers.recordCustomerPayment', args: { customerId: 'c2', amount: -5 } },
      { command: 'customers.recordCustomerPayment', args: { customerId: 'c2', amount: '200' } },
      { command: 'customers.recordCustomerPayment', args: { customerId: 'c2', amount: 0.001 } },
      { command: 'customers.recordCustomerPayment', args: { customerId: 'c2', amount: 100, method: 'cheque' } },
      { command: 'customers.recordCustomerPayment', args: { customerId: 'nobody', amount: 100 } },
      { command: 'customers.recordCustomerPayment', args: { customerId: 'c2', amount: 1500.02 } },
      { command: 'customers.getCustomerById', args: { customerId: 'c2' } },
      { command: 'customers.recordCustomerPayment', args: { customerId: 'c2', amount: 1200, method: 'card', notes: ' first ' } },
      { command: 'customers.recordCustomerPayment', args: { customerId: 'c2', amount: 300, method: 'transfer' } },
      { command: 'customers.getCustomerBalance', args: { customerId: 'c2' } },
      { command: 'customers.recordCustomerPayment', args: { customerId: 'c1', amount: 1 } },
      { command: 'customers.getCustomerById', args: { customerId: 'missing' } },
    ],
  },
  {
    name: 'the customers screen reads the overview, the default tiers and rewards and a points ledger, and an edit is refused on its field',
    pos: {
      customers: [
        { id: 'c1', first_name: 'Chidi', last_name: 'Okeke', phone: '0803 111', loyalty_points: 40, outstanding_balance: 0 },
        { id: 'c2', first_name: 'Amaka', last_name: 'Eze', phone: '0805 222', loyalty_points: 0, outstanding_balance: 1500 },
      ],
    },
    steps: [
      login(OWNER),
      { command: 'customers.getCustomerOverview' },
      { command: 'customers.getLoyaltyTiers' },
      { command: 'customers.getLoyaltyRedemptionOptions', args: { currencySymbol: '₦' } },
      { command: 'customers.getCustomerLoyaltyLedger', args: { customerId: 'c1' } },
      { command: 'customers.getCustomerLoyaltyLedger', args: { customerId: 'nobody' } },
      { command: 'customers.updateCustomer', args: { customerId: 'c1', fields: { phone: '0809', firstName: ' ' } } },
      { command: 'customers.updateCustomer', args: { customerId: 'c1', fields: { firstName: ' ', dateOfBirth: '1990-13-01' } } },
      { command: 'customers.updateCustomer', args: { customerId: 'c1', fields: { phone: 801 } } },
      { command: 'customers.updateCustomer', args: { customerId: 'c1', fields: { nickname: 'Chi', firstName: '' } } },
      { command: 'customers.updateCustomer', args: { customerId: 'nobody', fields: { phone: '1' } } },
      { command: 'customers.getCustomerById', args: { customerId: 'c1' } },
      { command: 'customers.updateCustomer', args: { customerId: 'c1', fields: { firstName: ' Chidera ', phone: '0809', dateOfBirth: '' } } },
      { command: 'customers.getCustomerById', args: { customerId: 'c1' } },
    ],
  },
  {
    name: 'the daily close of a quiet day: margins for a manager, none for sales staff, a bad date and a bad list filter refused',
    state: users(),
    steps: [
      { command: 'reports.getDailyClose', args: { date: '2026-12-01' } },
      login(ADA),
      { command: 'reports.getDailyClose', args: { date: '2026-12-01' } },
      { command: 'reports.getDailyClose', args: { date: '2026-02-30' } },
      { command: 'reports.getDailyCloseData', args: { date: '2026-12-01', method: 'CASH', term: ' TXN ' } },
      { command: 'reports.getDailyCloseData', args: { date: '2026-12-01', method: 'cheque' } },
      { command: 'reports.getDailyCloseData', args: { date: '2026-12-01', term: 5 } },
      { command: 'identity.logout' },
      login(BOLA),
      { command: 'reports.getDailyClose', args: { date: '2026-12-01' } },
      { command: 'reports.getDailyCloseData', args: { date: '2026-12-01' } },
    ],
  },
];
