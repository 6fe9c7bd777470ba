// The product's history: its movements as the ledger lists them, newest
// first, each with the type label the core gives it, the signed units, the
// reason and who recorded it.
import { useLedgerPage } from '../api/inventory';
import { clockTime, longDate, parseStoredTime } from '../common/format';

const HISTORY_LIMIT = 100;

export function HistoryTab({ productId }: { productId: string }) {
  const history = useLedgerPage({ search: '', type: 'all', from: '', to: '', productId, offset: 0, limit: HISTORY_LIMIT });
  if (history.isError) return <p role="alert">{(history.error as Error).message}</p>;
  if (history.data === undefined) return <p aria-busy="true">Loading…</p>;
  if (history.data.rows.length === 0) return <p className="inv-muted">No history logs found for this product.</p>;
  return (
    <ol className="inv-history">
      {history.data.rows.map((m) => {
        const when = parseStoredTime(m.created_at);
        const units = `${m.quantity > 0 ? '+' : ''}${m.quantity} units.`;
        return (
          <li key={m.id} className="inv-history-entry">
            <p className="inv-strong">{m.type_label}</p>
            <p>
              {units}
              {m.reason ? ` Reason: ${m.reason}` : ''}
            </p>
            <p className="inv-muted inv-small">
              {when ? `${longDate(when)} • ${clockTime(when)}` : m.created_at} · By {m.performer_name || 'System'}
            </p>
          </li>
        );
      })}
    </ol>
  );
}
