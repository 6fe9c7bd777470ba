// The movement ledger (/inventory/ledger, "Movements"): one page of
// movements at a time as the core answers it, with its type filter, search
// and date range. Without any of them the core keeps to the last 30 days and
// says so. The ledger is append-only: rows open a read-only detail.
import { useEffect, useId, useState } from 'react';
import { Link } from 'react-router-dom';
import { Dialog } from '../../shared/dialog/Dialog';
import { useHasPermission } from '../../shared/session/authContext';
import { useLedgerPage, useMovementTypes, type LedgerQuery, type MovementRow } from '../api/inventory';
import { InventoryTabs, LEDGER_PERMISSION } from '../common/InventoryTabs';
import { StateCard } from '../common/StateCard';
import { clockTime, longDate, parseStoredTime } from '../common/format';
import { OverviewPage } from '../overview/OverviewPage';
import { Pager } from '../common/Pager';

export const LEDGER_PAGE_SIZE = 100;
const SEARCH_DELAY_MS = 200;

function when(m: MovementRow): string {
  const date = parseStoredTime(m.created_at ?? m.movement_date);
  if (date === null) return m.created_at;
  const today = new Date();
  const sameDay = date.toDateString() === today.toDateString();
  return `${sameDay ? 'Today' : longDate(date)} ${clockTime(date)}`;
}

const signed = (q: number) => `${q > 0 ? '+' : ''}${q}`;

function referenceText(m: MovementRow): string {
  if (m.movement_type === 'sale' && m.reference_id) return `Sale ${m.reference_id}`;
  if (m.movement_type === 'purchase' && m.reference_type === 'purchase_order' && m.reference_id) return `PO-${m.reference_id}`;
  return m.reason || m.reference_id || '';
}

function quantityTone(m: MovementRow): string {
  if (m.display_type === 'sale' || m.display_type.startsWith('transfer')) return 'neutral';
  return m.quantity > 0 ? 'in' : 'out';
}

export function LedgerPage() {
  // Users without the ledger permission see the overview at this address.
  if (!useHasPermission(LEDGER_PERMISSION)) return <OverviewPage />;
  return <Ledger />;
}

function Ledger() {
  const [searchText, setSearchText] = useState('');
  const [search, setSearch] = useState('');
  const [type, setType] = useState('all');
  const [from, setFrom] = useState('');
  const [to, setTo] = useState('');
  const [offset, setOffset] = useState(0);
  const [detail, setDetail] = useState<MovementRow | null>(null);
  const types = useMovementTypes();

  useEffect(() => {
    const timer = setTimeout(() => setSearch(searchText), SEARCH_DELAY_MS);
    return () => clearTimeout(timer);
  }, [searchText]);
  useEffect(() => setOffset(0), [search, type, from, to]);

  const query: LedgerQuery = { search, type, from, to, offset, limit: LEDGER_PAGE_SIZE };
  const ledger = useLedgerPage(query);
  const answer = ledger.data;
  const limit = answer?.limit ?? LEDGER_PAGE_SIZE;

  return (
    <div className="inv-page">
      <InventoryTabs />
      <div className="inv-heading">
        <h1 className="inv-title">Stock Movements</h1>
        <p className="inv-muted inv-lock">Immutable log, entries can't be edited</p>
      </div>
      <div className="inv-filters" role="search">
        <label className="inv-field inv-grow">
          <span>Search</span>
          <input type="search" value={searchText} placeholder="Search by product, reference, or user" onChange={(e) => setSearchText(e.target.value)} />
        </label>
        <label className="inv-field">
          <span>Type</span>
          <select value={type} onChange={(e) => setType(e.target.value)}>
            {(types.data?.filterTypes ?? [{ value: 'all', label: 'All types' }]).map((t) => (
              <option key={t.value} value={t.value}>
                {t.label}
              </option>
            ))}
          </select>
        </label>
        <label className="inv-field">
          <span>From</span>
          <input type="date" value={from} onChange={(e) => setFrom(e.target.value)} />
        </label>
        <label className="inv-field">
          <span>To</span>
          <input type="date" value={to} onChange={(e) => setTo(e.target.value)} />
        </label>
        {(from !== '' || to !== '') && (
          <button
            type="button"
            className="btn btn-ghost"
            onClick={() => {
              setFrom('');
              setTo('');
            }}
          >
            Clear date range
          </button>
        )}
      </div>
      {answer?.window === 'last30' && (
        <p className="inv-note" role="status">
          Showing last 30 days. Search or select a date range to look further back.
        </p>
      )}
      {ledger.isError && answer === undefined ? (
        <StateCard
          title="Couldn't load the movements"
          text={(ledger.error as Error).message}
          action={
            <button type="button" className="btn" onClick={() => void ledger.refetch()}>
              Retry
            </button>
          }
        />
      ) : answer === undefined ? (
        <p className="inv-loading" aria-busy="true">
          Loading…
        </p>
      ) : answer.rows.length === 0 ? (
        <StateCard title="No movements found" text="" />
      ) : (
        <>
          <div className="inv-table-wrap">
            <table className="inv-table" aria-label="Movements" aria-busy={ledger.isFetching || undefined}>
              <thead>
                <tr>
                  {['Time', 'Product', 'Type', 'Qty', 'Reference / Reason', 'User'].map((h) => (
                    <th key={h} scope="col">
                      {h}
                    </th>
                  ))}
                </tr>
              </thead>
              <tbody>
                {answer.rows.map((m) => (
                  <tr key={m.id}>
                    <td>
                      <button type="button" className="inv-link" onClick={() => setDetail(m)}>
                        {when(m)}
                      </button>
                    </td>
                    <td>{m.product_name ?? m.product_id}</td>
                    <td>
                      <span className={`inv-badge tone-${m.tone}`}>{m.type_label}</span>
                      {m.status === 'needs_review' && (
                        <span className="inv-badge tone-warning" title="Requested by a cashier - not yet reviewed">
                          Needs Review
                        </span>
                      )}
                      {m.status === 'reviewed' && (
                        <span className="inv-badge" title="Was flagged for review, and has been reviewed">
                          Reviewed
                        </span>
                      )}
                    </td>
                    <td className={`inv-num qty-${quantityTone(m)}`}>{signed(m.quantity)}</td>
                    <td>{referenceText(m)}</td>
                    <td>{m.performer_name || 'System'}</td>
                  </tr>
                ))}
              </tbody>
            </table>
          </div>
          <Pager offset={offset} limit={limit} total={answer.total} noun="movements" onOffset={setOffset} />
        </>
      )}
      {detail !== null && <MovementDetail movement={detail} onClose={() => setDetail(null)} />}
    </div>
  );
}

function MovementDetail({ movement: m, onClose }: { movement: MovementRow; onClose: () => void }) {
  const ids = useId();
  return (
    <Dialog labelledBy={`${ids}-title`} onClose={onClose} closeOnBackdrop>
      <h2 id={`${ids}-title`} className="dialog-title">
        Movement detail
      </h2>
      <dl className="inv-dl">
        <div>
          <dt>Product</dt>
          <dd>{m.product_name ?? m.product_id}</dd>
        </div>
        <div>
          <dt>Date and time</dt>
          <dd>{when(m)}</dd>
        </div>
        <div>
          <dt>Type</dt>
          <dd>{m.type_label}</dd>
        </div>
        <div>
          <dt>Quantity</dt>
          <dd>{signed(m.quantity)}</dd>
        </div>
        <div>
          <dt>Reference / reason</dt>
          <dd>{[m.reason, m.reference_id].filter(Boolean).join(' · ') || '-'}</dd>
        </div>
        <div>
          <dt>Recorded by</dt>
          <dd>{m.performer_name || 'System'}</dd>
        </div>
      </dl>
      {m.status === 'needs_review' && (
        <p className="inv-muted">
          Requested by a member of staff rather than an owner. The stock has already moved. This is a check that it was meant to.
        </p>
      )}
      <div className="dialog-actions">
        <Link className="btn" to={`/inventory/catalog?productId=${encodeURIComponent(m.product_id)}`}>
          View product in Catalog →
        </Link>
        <button type="button" className="btn btn-primary" onClick={onClose}>
          Close
        </button>
      </div>
    </Dialog>
  );
}
