// The product detail panel: header with the status badges and actions, and
// the tabs Details, Batches and History. Every figure is the core's (the
// derived stock, costs, expiry and audit dates, the batch badges); a cost the
// user may not see arrives as null and its rows are left out.
import { useQueryClient } from '@tanstack/react-query';
import { useId, useRef, useState, type KeyboardEvent, type ReactNode } from 'react';
import { invalidateTables } from '../../lib/queryClient';
import { Dialog } from '../../shared/dialog/Dialog';
import { useStore } from '../../shared/session/storeContext';
import { PRODUCT_TABLES, useProductCreator, useProductDetails, type ProductRow } from '../api/inventory';
import { dayMonthYear, dayMonthYearTime, formatMoney, unitCount } from '../common/format';
import { BatchesTab } from './BatchesTab';
import { DeleteProductDialog } from './DeleteProductDialog';
import { HistoryTab } from './HistoryTab';

const TABS = ['Details', 'Batches', 'History'] as const;
type Tab = (typeof TABS)[number];

export interface ProductDetailPanelProps {
  productId: string;
  onClose: () => void;
  onEdit: (productId: string) => void;
}

export function ProductDetailPanel({ productId, onClose, onEdit }: ProductDetailPanelProps) {
  const ids = useId();
  const client = useQueryClient();
  const details = useProductDetails(productId);
  const [tab, setTab] = useState<Tab>('Details');
  const [deleting, setDeleting] = useState(false);
  const tabRefs = useRef<(HTMLButtonElement | null)[]>([]);
  const product = details.data?.product;
  const may = details.data?.editable ?? { product: false, delete: false };

  // Arrow keys move between the tabs, as a tab list does.
  function onTabKey(event: KeyboardEvent<HTMLButtonElement>, index: number) {
    const step = event.key === 'ArrowRight' ? 1 : event.key === 'ArrowLeft' ? -1 : 0;
    if (step === 0) return;
    event.preventDefault();
    const next = (index + step + TABS.length) % TABS.length;
    setTab(TABS[next]!);
    tabRefs.current[next]?.focus();
  }

  const badges = product
    ? [product.is_active === 0 ? 'Inactive' : null, product.status === 'low_stock' ? 'Low Stock' : null, product.status === 'out_of_stock' ? 'Out of Stock' : null].filter(
        (b): b is string => b !== null,
      )
    : [];

  return (
    <>
      <Dialog labelledBy={`${ids}-title`} className="inv-detail-panel" onClose={onClose} closeOnBackdrop dismissible={!deleting}>
        <header className="inv-detail-head">
          <div>
            <h2 id={`${ids}-title`} className="dialog-title">
              {product?.display_name ?? (details.isError ? 'Product not found' : 'Loading…')}
            </h2>
            <p className="inv-badges">
              {badges.map((b) => (
                <span key={b} className="inv-badge">
                  {b}
                </span>
              ))}
            </p>
          </div>
          <div className="inv-detail-actions">
            {product && may.product && (
              <button type="button" className="btn" onClick={() => onEdit(productId)}>
                Edit Product
              </button>
            )}
            {product && may.delete && (
              <button type="button" className="btn btn-danger" onClick={() => setDeleting(true)}>
                Delete
              </button>
            )}
            <button type="button" className="btn btn-ghost" onClick={onClose} aria-label="Close">
              ✕
            </button>
          </div>
        </header>
        {details.isError && <p role="alert">{String((details.error as Error).message)}</p>}
        {product && (
          <>
            <div role="tablist" aria-label="Product" className="inv-tabs inv-panel-tabs">
              {TABS.map((name, i) => (
                <button
                  key={name}
                  ref={(el) => void (tabRefs.current[i] = el)}
                  type="button"
                  role="tab"
                  id={`${ids}-tab-${name}`}
                  aria-selected={tab === name}
                  aria-controls={`${ids}-panel`}
                  tabIndex={tab === name ? 0 : -1}
                  className={tab === name ? 'inv-tab active' : 'inv-tab'}
                  onClick={() => setTab(name)}
                  onKeyDown={(e) => onTabKey(e, i)}
                >
                  {name}
                </button>
              ))}
            </div>
            <div role="tabpanel" id={`${ids}-panel`} aria-labelledby={`${ids}-tab-${tab}`} className="inv-tab-panel">
              {tab === 'Details' && <DetailsTab product={product} />}
              {tab === 'Batches' && <BatchesTab productId={productId} />}
              {tab === 'History' && <HistoryTab productId={productId} />}
            </div>
          </>
        )}
      </Dialog>
      {deleting && product && (
        <DeleteProductDialog
          productId={productId}
          name={product.display_name}
          onClose={() => setDeleting(false)}
          onDeleted={() => {
            setDeleting(false);
            void invalidateTables(client, PRODUCT_TABLES);
            onClose();
          }}
        />
      )}
    </>
  );
}

const NOT_SET = 'Not set';
const orNotSet = (v: string | number | null | undefined) => (v === null || v === undefined || v === '' ? NOT_SET : String(v));

function Rows({ title, note, children }: { title: string; note?: string; children: ReactNode }) {
  return (
    <section className="inv-detail-section">
      <h3>{title}</h3>
      {note !== undefined && <p className="inv-muted inv-small">{note}</p>}
      <dl className="inv-dl">{children}</dl>
    </section>
  );
}

function Row({ label, value, tone }: { label: string; value: string; tone?: 'danger' | 'warning' | undefined }) {
  return (
    <div className={tone ? `tone-${tone}` : undefined}>
      <dt>{label}</dt>
      <dd>{value}</dd>
    </div>
  );
}

function DetailsTab({ product }: { product: ProductRow & { profit_margin?: number | null; profit_per_unit?: number | null } }) {
  const { t, currency, usesPrescriptions } = useStore();
  const creator = useProductCreator(product.id);
  const unit = product.base_unit || 'Unit';
  const low = product.status === 'low_stock' || product.status === 'out_of_stock';
  const canSeeCost = product.last_bought_price !== null;
  const createdBy = creator.data?.userName
    ? `${creator.data.userName}${creator.data.createdAt ? ` · ${dayMonthYearTime(creator.data.createdAt)}` : ''}`
    : creator.data
      ? NOT_SET
      : '…';
  return (
    <div className="inv-details">
      {low && (
        <p className="inv-alert tone-danger" role="status">
          <strong>Low Stock Alert</strong> Stock level is below reorder threshold
        </p>
      )}
      {product.status === 'expired' && (
        <p className="inv-alert tone-danger" role="status">
          <strong>Expired Product</strong> This product has expired and should not be sold
        </p>
      )}
      {product.last_audited === null && (
        <p className="inv-alert tone-warning" role="status">
          <strong>Never Audited</strong> This product has never been through a cycle count.
        </p>
      )}
      <Rows title="Basic Information">
        {usesPrescriptions && <Row label="Generic Name" value={orNotSet(product.generic_name)} />}
        <Row label={t('category')} value={product.category_display_name} />
        <Row label="Strength / Size" value={orNotSet(product.strength)} />
        {usesPrescriptions && <Row label="Dosage Form" value={orNotSet(product.dosage_form)} />}
        <Row label="Barcode" value={orNotSet(product.barcode)} />
        <Row label={t('registration_number')} value={orNotSet(product.nafdac_number)} />
        <Row label="Manufacturer" value={orNotSet(product.manufacturer)} />
        <Row label="Created By" value={createdBy} />
      </Rows>
      <Rows title="Pricing Information" note={`All prices are per ${unit}`}>
        <Row label="Selling Price" value={formatMoney(product.selling_price, currency)} />
        {canSeeCost && (
          <>
            <Row label="Avg. Cost Price" value={formatMoney(product.cost_price, currency)} />
            <Row label="Last Bought Price" value={formatMoney(product.last_bought_price, currency)} />
            {product.profit_margin !== undefined && (
              <Row label="Profit Margin" value={product.profit_margin === null ? '-' : `${product.profit_margin.toFixed(1)}%`} />
            )}
            {product.profit_per_unit !== undefined && <Row label={`Profit per ${unit}`} value={formatMoney(product.profit_per_unit, currency)} />}
          </>
        )}
      </Rows>
      <Rows title="Stock & Expiry">
        <Row
          label="Current Stock"
          value={product.stock_quantity === null ? NOT_SET : unitCount(product.stock_quantity, unit)}
          tone={low ? 'danger' : undefined}
        />
        <Row label="Reorder Level" value={unitCount(product.reorder_level ?? 0, unit)} />
        {product.bulk_unit && <Row label="Unit Conversion" value={`1 ${product.bulk_unit} = ${unitCount(product.units_per_bulk ?? 1, unit)}`} />}
        <Row
          label="Next Batch to Expire"
          value={
            product.next_expiry
              ? `${dayMonthYear(product.next_expiry)}${product.next_expiry_batch_number ? ` · Batch #${product.next_expiry_batch_number}` : ''}`
              : 'No expiry set'
          }
          tone={product.status === 'expired' ? 'danger' : undefined}
        />
        <Row label="Last Audited" value={product.last_audited ? (dayMonthYear(product.last_audited) ?? product.last_audited) : 'Never audited'} />
      </Rows>
    </div>
  );
}
