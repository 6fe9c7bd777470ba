// The catalogue (/inventory/catalog): filters, a page of products as the core
// answers it (never the whole list), sortable columns, in-row quick edits,
// the product form and the product detail panel. The address may carry
// `status=<filter>`, `action=add` and `productId=<id>`; each is taken once
// and removed from the address.
import { useQueryClient } from '@tanstack/react-query';
import { createContext, memo, useCallback, useContext, useEffect, useMemo, useState, type ComponentType } from 'react';
import { useSearchParams } from 'react-router-dom';
import { toBridgeError } from '../../lib/errors';
import { notify } from '../../lib/notices';
import { invalidateTables } from '../../lib/queryClient';
import { useStore } from '../../shared/session/storeContext';
import {
  FIRST_CATALOG_QUERY,
  PRODUCT_TABLES,
  quickEditProduct,
  recordQuickStockCount,
  useCatalogPage,
  useCategories,
  type CatalogPage as CatalogAnswer,
  type CatalogQuery,
  type ProductRow,
  type SortKey,
} from '../api/inventory';
import { InventoryTabs } from '../common/InventoryTabs';
import { StateCard } from '../common/StateCard';
import { formatMoney, unitCount } from '../common/format';
import { AddProductDialog, type ProductNameFieldProps } from '../product-form/AddProductDialog';
import { ProductDetailPanel } from '../product-detail/ProductDetailPanel';
import { QuickEditCell } from './QuickEditCell';
import { Pager } from '../common/Pager';

export const PAGE_SIZE = FIRST_CATALOG_QUERY.limit;
const SEARCH_DELAY_MS = 200;

/** A number typed into a cell, or the text as typed so the core names what is wrong with it. */
export function typedNumber(text: string): number {
  const trimmed = text.trim();
  const value = trimmed === '' ? Number.NaN : Number(trimmed);
  return (Number.isFinite(value) ? value : text) as number;
}

const STATUS_LABELS: [string, string][] = [
  ['all', 'All'],
  ['active', 'Active'],
  ['inactive', 'Inactive'],
  ['expiring_soon', 'Expiring Soon'],
  ['expired', 'Expired'],
  ['low_stock', 'Low Stock'],
  ['out_of_stock', 'Out of Stock'],
  ['stock_owed', 'Stock Owed'],
];

const BADGES: Record<string, string> = { expired: 'Expired', out_of_stock: 'Out of Stock', low_stock: 'Low Stock', active: 'Active' };

interface Column {
  key: SortKey;
  label: string;
  shown: (page: CatalogAnswer) => boolean;
}

const COLUMNS: Column[] = [
  { key: 'name', label: 'Product', shown: () => true },
  { key: 'category', label: 'Category', shown: () => true },
  { key: 'cost_price', label: 'Avg Cost', shown: (p) => p.canSeeCost },
  { key: 'selling_price', label: 'S. Price', shown: () => true },
  { key: 'stock_quantity', label: 'Stock', shown: () => true },
  { key: 'reorder_level', label: 'Reorder', shown: () => true },
];

function useDebounced(value: string, ms: number): string {
  const [settled, setSettled] = useState(value);
  useEffect(() => {
    const timer = setTimeout(() => setSettled(value), ms);
    return () => clearTimeout(timer);
  }, [value, ms]);
  return settled;
}

const NOT_EDITABLE = { product: false, category: false, sellingPrice: false, reorderLevel: false, stock: false };

export interface CatalogPageProps {
  /** The shared product search box, given by the page root; a plain input without it. */
  NameField?: ComponentType<ProductNameFieldProps>;
}

export function CatalogPage({ NameField }: CatalogPageProps) {
  const [params, setParams] = useSearchParams();
  const client = useQueryClient();
  const { currency } = useStore();
  // Starts as the query the Catalog tab prefetches, so its answer is the one drawn.
  const [searchText, setSearchText] = useState(FIRST_CATALOG_QUERY.search);
  const search = useDebounced(searchText, SEARCH_DELAY_MS);
  const [categoryId, setCategoryId] = useState(FIRST_CATALOG_QUERY.categoryId);
  const [status, setStatus] = useState(() => params.get('status') ?? FIRST_CATALOG_QUERY.status);
  const [sort, setSort] = useState<{ key: SortKey; direction: 'asc' | 'desc' }>({
    key: FIRST_CATALOG_QUERY.sort,
    direction: FIRST_CATALOG_QUERY.direction,
  });
  const [offset, setOffset] = useState(FIRST_CATALOG_QUERY.offset);
  const [form, setForm] = useState<{ productId: string | null } | null>(() => (params.get('action') === 'add' ? { productId: null } : null));
  const [openProduct, setOpenProduct] = useState<string | null>(() => params.get('productId'));

  // The address's one-time requests are taken in the state above; drop them.
  useEffect(() => {
    if (!params.has('status') && !params.has('action') && !params.has('productId')) return;
    const next = new URLSearchParams(params);
    for (const key of ['status', 'action', 'productId']) next.delete(key);
    setParams(next, { replace: true });
  }, [params, setParams]);

  // A new filter or order starts at the first page.
  useEffect(() => setOffset(0), [search, categoryId, status, sort]);

  const query: CatalogQuery = { search, categoryId, status, sort: sort.key, direction: sort.direction, offset, limit: PAGE_SIZE };
  const catalog = useCatalogPage(query);
  const answer = catalog.data;
  // The category list counts every category's products, which on a large
  // store costs more than the page itself; it waits until the page is drawn
  // rather than holding the database while the first rows are read.
  const categories = useCategories(answer !== undefined || catalog.isError);

  // Stable, so a memoised row redraws only when its own product changes.
  const edit = useCallback(
    async (run: () => Promise<unknown>, failure: string) => {
      try {
        await run();
        await invalidateTables(client, PRODUCT_TABLES);
      } catch (reason) {
        const error = toBridgeError(reason);
        // A refusal of the value itself says why; anything else gets the screen's own words.
        notify({ kind: 'error', message: error.code === 'invalid_argument' || error.code === 'permission_denied' ? error.message : failure });
        throw reason;
      }
    },
    [client],
  );
  // The names arrive after the first page is drawn; only the category cells
  // read them, so their arrival does not redraw the whole table.
  const categoryNames = useMemo(() => (categories.data ?? []).map((c) => c.display_name), [categories.data]);

  const sortable = new Set(answer?.sortable ?? []);
  const toggleSort = (key: SortKey) =>
    setSort((s) => (s.key === key ? { key, direction: s.direction === 'asc' ? 'desc' : 'asc' } : { key, direction: 'asc' }));

  const limit = answer?.limit ?? PAGE_SIZE;
  const filtering = search !== '' || categoryId !== '' || status !== 'all';
  const owed = answer?.statusCounts?.stock_owed;
  const editable = answer?.editable ?? NOT_EDITABLE;

  return (
    <div className="inv-page">
      <InventoryTabs />
      <div className="inv-heading">
        <h1 className="inv-title">Product Catalog</h1>
        {editable.product && (
          <button type="button" className="btn btn-primary" onClick={() => setForm({ productId: null })}>
            Add Product
          </button>
        )}
      </div>
      <div className="inv-filters" role="search">
        <label className="inv-field inv-grow">
          <span>Search</span>
          <input type="search" value={searchText} placeholder="Search by name, generic name, barcode…" onChange={(e) => setSearchText(e.target.value)} />
        </label>
        <label className="inv-field">
          <span>Category</span>
          <select value={categoryId} onChange={(e) => setCategoryId(e.target.value)}>
            <option value="">All</option>
            {(categories.data ?? []).map((c) => (
              <option key={c.id} value={c.id}>
                {c.display_name}
              </option>
            ))}
          </select>
        </label>
        <label className="inv-field">
          <span>Status</span>
          <select value={status} onChange={(e) => setStatus(e.target.value)}>
            {STATUS_LABELS.map(([value, label]) => (
              <option key={value} value={value}>
                {value === 'stock_owed' && owed !== undefined ? `${label} (${owed})` : label}
              </option>
            ))}
          </select>
        </label>
      </div>

      {catalog.isError && answer === undefined ? (
        <StateCard
          title="Couldn't load the catalog on this device"
          text="The product list couldn't be read from this device's local database. Nothing is lost — try again."
          action={
            <button type="button" className="btn" onClick={() => void catalog.refetch()}>
              Retry
            </button>
          }
        />
      ) : answer === undefined ? (
        <p className="inv-loading" aria-busy="true">
          Loading…
        </p>
      ) : answer.rows.length === 0 ? (
        <StateCard
          title="No products found"
          text={filtering ? 'Try adjusting your search or filters' : 'Get started by adding products to your catalog.'}
        />
      ) : (
        <>
          {answer.closestMatches && (
            <p className="inv-note" role="status">
              <strong>Did you mean?</strong> (No exact matches found. Showing closest names.)
            </p>
          )}
          <div className="inv-table-wrap">
            <table className="inv-table" aria-label="Products" aria-busy={catalog.isFetching || undefined}>
              <thead>
                <tr>
                  {COLUMNS.filter((c) => c.shown(answer)).map((c) => (
                    <th
                      key={c.key}
                      scope="col"
                      aria-sort={sort.key === c.key ? (sort.direction === 'asc' ? 'ascending' : 'descending') : undefined}
                    >
                      {sortable.has(c.key) ? (
                        <button type="button" className="inv-sort" onClick={() => toggleSort(c.key)}>
                          {c.label}
                          <span aria-hidden="true">{sort.key === c.key ? (sort.direction === 'asc' ? ' ▲' : ' ▼') : ''}</span>
                        </button>
                      ) : (
                        c.label
                      )}
                    </th>
                  ))}
                </tr>
              </thead>
              <CategoryNames.Provider value={categoryNames}>
                <tbody>
                  {answer.rows.map((row) => (
                    <CatalogTableRow
                      key={row.id}
                      row={row}
                      canSeeStock={answer.canSeeStock}
                      canSeeCost={answer.canSeeCost}
                      editable={editable}
                      currency={currency}
                      onOpen={setOpenProduct}
                      edit={edit}
                    />
                  ))}
                </tbody>
              </CategoryNames.Provider>
            </table>
          </div>
          <Pager offset={offset} limit={limit} total={answer.total} noun="products" onOffset={setOffset} />
        </>
      )}

      {form !== null && (
        <AddProductDialog
          productId={form.productId}
          NameField={NameField}
          onClose={() => setForm(null)}
          onSaved={() => void invalidateTables(client, PRODUCT_TABLES)}
        />
      )}
      {openProduct !== null && (
        <ProductDetailPanel productId={openProduct} onClose={() => setOpenProduct(null)} onEdit={(id) => setForm({ productId: id })} />
      )}
    </div>
  );
}

const CategoryNames = createContext<readonly string[]>([]);

type Edit = (run: () => Promise<unknown>, failure: string) => Promise<void>;

function CategoryCell({ row, editable, edit }: { row: ProductRow; editable: boolean; edit: Edit }) {
  const names = useContext(CategoryNames);
  return (
    <QuickEditCell
      label={`Category of ${row.display_name}`}
      display={row.category_display_name}
      initial={row.category_name === null ? '' : row.category_display_name}
      editable={editable}
      options={names}
      onSave={(text) => edit(() => quickEditProduct({ productId: row.id, categoryName: text }), 'Failed to update category. Please try again.')}
    />
  );
}

interface RowProps {
  row: ProductRow;
  canSeeStock: boolean;
  canSeeCost: boolean;
  editable: NonNullable<CatalogAnswer['editable']>;
  currency: string;
  onOpen: (productId: string) => void;
  edit: Edit;
}

// Memoised: a page flip, a refetch or a filter typed above redraws only the
// rows whose product changed (the query cache keeps unchanged rows identical).
const CatalogTableRow = memo(function CatalogTableRow({ row, canSeeStock, canSeeCost, editable, currency, onOpen, edit }: RowProps) {
  const stockKnown = canSeeStock && row.stock_quantity !== null;
  const stockLow = row.status === 'low_stock' || row.status === 'out_of_stock';
  return (
    <tr>
      <td>
        <button type="button" className="inv-link" onClick={() => onOpen(row.id)}>
          {row.display_name}
        </button>
        {BADGES[row.status] !== undefined && row.status !== 'active' && <span className={`inv-badge status-${row.status}`}>{BADGES[row.status]}</span>}
      </td>
      <td>
        <CategoryCell row={row} editable={editable.category} edit={edit} />
      </td>
      {canSeeCost && <td className="inv-num">{formatMoney(row.cost_price, currency)}</td>}
      <td className="inv-num">
        <QuickEditCell
          label={`Selling price of ${row.display_name}`}
          display={formatMoney(row.selling_price, currency)}
          initial={String(row.selling_price)}
          inputMode="decimal"
          editable={editable.sellingPrice}
          onSave={(text) =>
            edit(() => quickEditProduct({ productId: row.id, sellingPrice: typedNumber(text) }), 'Failed to update selling price. Please try again.')
          }
        />
      </td>
      <td className="inv-num">
        {stockKnown ? (
          <QuickEditCell
            label={`Stock of ${row.display_name}`}
            display={unitCount(row.stock_quantity!, row.base_unit)}
            className={stockLow ? 'inv-warn' : undefined}
            initial={String(row.stock_quantity)}
            inputMode="numeric"
            editable={editable.stock}
            onSave={(text) => edit(() => recordQuickStockCount(row.id, typedNumber(text)), 'Failed to update stock. Please try again.')}
          />
        ) : (
          <span>{BADGES[row.status] ?? ''}</span>
        )}
        {(row.owed_units ?? 0) > 0 && <span className="inv-owed">{row.owed_units} owed</span>}
        {canSeeCost && row.last_bought_price !== null && (
          <span className="inv-muted inv-small" title="Cost of the most recently received stock batch">
            Last: {formatMoney(row.last_bought_price, currency)}
          </span>
        )}
      </td>
      <td className="inv-num">
        <QuickEditCell
          label={`Reorder level of ${row.display_name}`}
          display={String(row.reorder_level ?? 0)}
          initial={String(row.reorder_level ?? 0)}
          inputMode="numeric"
          editable={editable.reorderLevel}
          onSave={(text) =>
            edit(() => quickEditProduct({ productId: row.id, reorderLevel: typedNumber(text) }), 'Failed to update reorder level. Please try again.')
          }
        />
      </td>
    </tr>
  );
});
