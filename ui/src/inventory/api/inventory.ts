// The inventory commands the screens call, with the shapes the core answers
// (inventory/README.md). The core decides every figure, status, name form
// and permission: which columns a user sees, which cells are editable, what
// a refusal says. The screens only render those answers and send what the
// user typed.
import { useQuery, type QueryClient } from '@tanstack/react-query';
import { invoke } from '../../lib/bridge';
import { tableQueryKey } from '../../lib/queryClient';

/** Every table a product figure is read from; a change to any of them redraws the catalogue. */
export const PRODUCT_TABLES = ['products', 'categories', 'stock_batches', 'stock_movements', 'stock_audits', 'stores'];

// ---------------------------------------------------------------- catalogue

export type SortKey = 'name' | 'category' | 'cost_price' | 'selling_price' | 'stock_quantity' | 'reorder_level' | 'created_at';

export interface CatalogQuery {
  search: string;
  categoryId: string;
  status: string;
  sort: SortKey;
  direction: 'asc' | 'desc';
  offset: number;
  limit: number;
}

/** A product as the catalogue and the detail panel read it: the columns plus the derived figures. */
export interface ProductRow {
  id: string;
  name: string;
  display_name: string;
  generic_name: string | null;
  category_id: string | null;
  category_name: string | null;
  category_display_name: string;
  manufacturer: string | null;
  strength: string | null;
  dosage_form: string | null;
  nafdac_number: string | null;
  barcode: string | null;
  selling_price: number;
  reorder_level: number;
  base_unit: string | null;
  bulk_unit: string | null;
  units_per_bulk: number | null;
  is_active: number | null;
  show_online: number | null;
  requires_prescription: number | null;
  is_controlled: number | null;
  stock_quantity: number | null;
  cost_price: number | null;
  last_bought_price: number | null;
  next_expiry: string | null;
  next_expiry_batch_number: string | null;
  last_audited: string | null;
  status: string;
  created_at?: string | null;
  /** Units owed to customers (sold before stock was received). */
  owed_units?: number | null;
  /** The stock cell is drawn as a warning: at or below the reorder level. */
  at_or_below_reorder?: boolean;
}

/** Which in-row edits the signed-in user may make; the core checks each again when it is saved. */
export interface CatalogEditable {
  /** Adding and editing products. */
  product: boolean;
  category: boolean;
  sellingPrice: boolean;
  reorderLevel: boolean;
  stock: boolean;
}

export interface CatalogPage {
  rows: ProductRow[];
  total: number;
  offset: number;
  limit: number;
  canSeeCost: boolean;
  canSeeStock: boolean;
  sortable: string[];
  statusCounts?: Record<string, number>;
  editable?: CatalogEditable;
  /** No product matched exactly: the rows are the closest names. */
  closestMatches?: boolean;
}

/** The catalogue query without the empty filters, which the core reads as "not filtered" when absent. */
export function catalogArgs(query: CatalogQuery): Record<string, unknown> {
  const args: Record<string, unknown> = { sort: query.sort, direction: query.direction, offset: query.offset, limit: query.limit };
  if (query.search.trim() !== '') args.search = query.search;
  if (query.categoryId !== '') args.categoryId = query.categoryId;
  if (query.status !== '' && query.status !== 'all') args.status = query.status;
  return args;
}

export const catalogKey = (query?: CatalogQuery) => tableQueryKey('inventory.catalog', PRODUCT_TABLES, ...(query ? [query] : []));

/** The catalogue as it opens from its tab: no filter, newest first, the first page. */
export const FIRST_CATALOG_QUERY: CatalogQuery = {
  search: '', categoryId: '', status: 'all', sort: 'created_at', direction: 'desc', offset: 0, limit: 50,
};

const catalogPage = (query: CatalogQuery) => invoke<CatalogPage>('inventory.getCatalogPage', catalogArgs(query));
// A change to the products arrives as a table notice and marks the page stale
// at once; the grace only spares a second read of a page fetched moments
// before the screen mounted (the tab's own prefetch).
const CATALOG_GRACE_MS = 2000;

export function useCatalogPage(query: CatalogQuery) {
  return useQuery({
    queryKey: catalogKey(query),
    queryFn: () => catalogPage(query),
    staleTime: CATALOG_GRACE_MS,
    // A page flip keeps the old rows on screen until the new page is there.
    placeholderData: (previous) => previous,
    meta: { silent: true },
  });
}

/**
 * Sends the catalogue's first page as the tab is pressed, so the call runs
 * while the route is drawn instead of after the screen has mounted.
 */
export function prefetchFirstCatalogPage(client: QueryClient): void {
  void client.prefetchQuery({
    queryKey: catalogKey(FIRST_CATALOG_QUERY),
    queryFn: () => catalogPage(FIRST_CATALOG_QUERY),
    staleTime: CATALOG_GRACE_MS,
    meta: { silent: true },
  });
}

export interface QuickEdit {
  productId: string;
  sellingPrice?: number;
  reorderLevel?: number;
  categoryName?: string;
}

export const quickEditProduct = (edit: QuickEdit) => invoke('inventory.quickEditProduct', { ...edit });

/** The stock cell's edit: a one-item stock count with the new figure as the counted quantity. */
export const recordQuickStockCount = (productId: string, countedQuantity: number) =>
  invoke<{ auditId: string | null; stockQuantity: number }>('inventory.recordQuickStockCount', { productId, countedQuantity });

// ------------------------------------------------------------------ products

export interface ProductData {
  name: string;
  generic_name: string | null;
  /** A category id, or a category name the core resolves or creates. */
  category_id: string | null;
  nafdac_number: string | null;
  strength: string | null;
  dosage_form: string | null;
  manufacturer: string | null;
  selling_price: number;
  reorder_level: number;
  barcode: string | null;
  base_unit: string;
  bulk_unit: string | null;
  units_per_bulk: number;
  is_active: number;
  show_online: number;
  requires_prescription: number;
  is_controlled: number;
}

export const createProduct = (data: ProductData) => invoke<{ id: string }>('inventory.createProduct', { data });
export const updateProduct = (productId: string, data: ProductData) => invoke('inventory.updateProduct', { productId, data });

export const productKey = (productId: string) => tableQueryKey('inventory.product', PRODUCT_TABLES, productId);

export interface ProductDetails {
  product: ProductRow;
  /** The panel's actions the signed-in user may take. */
  editable: { product: boolean; delete: boolean };
}

export function useProductDetails(productId: string | null) {
  return useQuery({
    queryKey: productKey(productId ?? ''),
    queryFn: () => invoke<ProductDetails>('inventory.getProductDetails', { productId }),
    enabled: productId !== null,
  });
}

export function useProductCreator(productId: string) {
  return useQuery({
    queryKey: tableQueryKey('inventory.productCreator', ['audit_logs', 'users'], productId),
    queryFn: () => invoke<{ createdAt: string | null; userName: string | null }>('inventory.getProductCreator', { productId }),
  });
}

export interface FormSuggestions {
  products: { name: string; genericName?: string; manufacturer?: string; strength?: string; dosageForm?: string }[];
  generics: string[];
  strengths: string[];
  categories: string[];
  dosageForms: string[];
  manufacturers: string[];
  units: string[];
}

export function useFormSuggestions() {
  return useQuery({
    queryKey: tableQueryKey('inventory.formSuggestions', ['stores']),
    queryFn: () => invoke<FormSuggestions>('inventory.getFormSuggestions'),
    staleTime: Infinity,
  });
}

export interface BatchRow {
  id: string;
  batch_number: string | null;
  expiry_date: string | null;
  manufacture_date: string | null;
  location: string | null;
  created_at: string | null;
  quantity: number | null;
  cost_price: number | null;
  supplier_name: string | null;
  batchLabel: string;
  expiryBadge: { label: string; tone: 'red' | 'orange' | 'green' | 'none' | 'expired' };
  sellFirst: boolean;
  totalValue: number | null;
}

export interface BatchList {
  rows: BatchRow[];
  canSeeQuantities: boolean;
  canSeeCost: boolean;
  canEditCost: boolean;
}

export function useProductBatches(productId: string) {
  return useQuery({
    queryKey: tableQueryKey('inventory.productBatches', ['stock_batches', 'stock_movements', 'suppliers'], productId),
    queryFn: () => invoke<BatchList>('inventory.getStockBatchesForProductDetails', { productId }),
  });
}

export interface CostReview {
  /** The new cost, rounded to cents, differs from the stored one. */
  canReview: boolean;
  previousCostPrice: number;
  costPrice: number;
  units: number;
  stockValueChange: number;
  note: string;
}

export const reviewBatchCostChange = (batchId: string, costPrice: number) =>
  invoke<CostReview>('inventory.reviewBatchCostChange', { batchId, costPrice });
export const correctBatchCostPrice = (batchId: string, costPrice: number) =>
  invoke<{ changed: boolean; costPrice: number; previousCostPrice: number }>('inventory.correctBatchCostPrice', { batchId, costPrice });

export const getDeletionBlockers = (productId: string) =>
  invoke<{ stockOnHand: number; openPurchaseOrders: number }>('inventory.getProductDeletionBlockers', { productId });
export const deleteProduct = (productId: string) => invoke('inventory.deleteProduct', { productId });

// ---------------------------------------------------------------- categories

export interface CategoryRow {
  id: string;
  name: string;
  display_name: string;
  productCount: number;
}

export const categoriesKey = tableQueryKey('inventory.categories', ['categories', 'products']);

export function useCategories(enabled = true) {
  return useQuery({
    queryKey: categoriesKey,
    queryFn: () => invoke<{ rows: CategoryRow[] }>('inventory.getCategoryList').then((a) => a.rows),
    enabled,
  });
}

export function useCategorySuggestions(enabled: boolean) {
  return useQuery({
    queryKey: tableQueryKey('inventory.categorySuggestions', ['categories', 'stores']),
    queryFn: () => invoke<{ names: string[] }>('inventory.getCategorySuggestions').then((a) => a.names),
    enabled,
  });
}

export const createCategory = (name: string) => invoke<{ id: string }>('inventory.createCategory', { name });
export const renameCategory = (categoryId: string, name: string) => invoke('inventory.renameCategory', { categoryId, name });
export const deleteCategory = (categoryId: string) => invoke('inventory.deleteCategory', { categoryId });

// --------------------------------------------------------------------- units

export interface UnitOptions {
  /** The store's own units then the built-in ones, de-duplicated ignoring case. */
  units: string[];
  customUnits: string[];
  builtInUnits: string[];
}

export const unitsKey = tableQueryKey('inventory.units', ['stores']);

export function useUnitOptions() {
  return useQuery({ queryKey: unitsKey, queryFn: () => invoke<UnitOptions>('inventory.getUnitOptions') });
}

/** `added` is false when the unit already existed, built in or the store's own. */
export const addCustomUnit = (name: string) => invoke<{ added: boolean; customUnits: string[] }>('inventory.addCustomUnit', { name });
export const removeCustomUnit = (name: string) => invoke<{ customUnits: string[] }>('inventory.removeCustomUnit', { name });

// ------------------------------------------------------------------ overview

export interface AttentionRow {
  kind: 'batch' | 'product';
  id: string;
  productId: string;
  title: string;
  text: string;
  action: string | { label: string; to?: string };
}

export interface InventoryOverview {
  cards: {
    stockValue: number;
    stockValueChangePercent: number;
    stockValueChangeLabel: string;
    totalProducts: number;
    categories: number;
    categoriesLabel: string;
    lowStock: number;
    expiringSoon: number;
    expiryWarningDays: number;
    expiringSoonLabel: string;
    /** A cashier's own takings of the day, shown instead of the stock value; null for other roles. */
    mySalesToday: { title: string; value: number; transactions: number; hint: string; date: string } | null;
  };
  /** At most five rows; `countLabel` is "(5 of <n>)" when there are more. */
  needsAttention: { rows: AttentionRow[]; total: number; countLabel: string | null };
  fastMovers: {
    rows: { product_id: string; product_name: string; display_name?: string; units: number; revenue: number; previous_units: number; change_percent: number }[];
  };
  canSeeQuantities: boolean;
}

export function useInventoryOverview(date: string) {
  return useQuery({
    queryKey: tableQueryKey('inventory.overview', [...PRODUCT_TABLES, 'sales', 'sale_items', 'returns'], date),
    queryFn: () => invoke<InventoryOverview>('inventory.getInventoryOverview', { date }),
    meta: { silent: true },
  });
}

// -------------------------------------------------------------------- ledger

export interface LedgerQuery {
  search: string;
  type: string;
  from: string;
  to: string;
  productId?: string;
  offset: number;
  limit: number;
}

export interface MovementRow {
  id: string;
  product_id: string;
  product_name: string | null;
  stock_batch_id: string | null;
  movement_type: string;
  quantity: number;
  unit_cost: number | null;
  reference_type: string | null;
  reference_id: string | null;
  reason: string | null;
  performer_name: string | null;
  batch_number: string | null;
  status: string | null;
  created_at: string;
  movement_date: string | null;
  display_type: string;
  type_label: string;
  tone: string;
  icon: string;
}

export interface LedgerPage {
  rows: MovementRow[];
  total: number;
  offset: number;
  limit: number;
  window: 'range' | 'last30' | 'all';
}

/** The ledger query without the empty filters: the core reads an absent one as "not filtered". */
export function ledgerArgs(query: LedgerQuery): Record<string, unknown> {
  const args: Record<string, unknown> = { offset: query.offset, limit: query.limit };
  if (query.search.trim() !== '') args.search = query.search;
  if (query.type !== '' && query.type !== 'all') args.type = query.type;
  if (query.from !== '') args.from = query.from;
  if (query.to !== '') args.to = query.to;
  if (query.productId !== undefined) args.productId = query.productId;
  return args;
}

export function useLedgerPage(query: LedgerQuery, enabled = true) {
  return useQuery({
    queryKey: tableQueryKey('inventory.ledger', ['stock_movements', 'products', 'users', 'stock_batches'], query),
    queryFn: () => invoke<LedgerPage>('inventory.listMovements', ledgerArgs(query)),
    placeholderData: (previous) => previous,
    meta: { silent: true },
    enabled,
  });
}

export function useMovementTypes() {
  return useQuery({
    queryKey: ['inventory.movementTypes'],
    queryFn: () => invoke<{ filterTypes: { value: string; label: string }[] }>('inventory.getMovementTypes'),
    staleTime: Infinity,
  });
}
