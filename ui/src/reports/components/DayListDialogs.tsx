// The "Sales on <date>" and "Refunds on <date>" lists behind the daily close
// cards. The core picks the day's rows and applies the method and the search;
// a row opens the sale's details through the dialog the app supplies.
import { useQuery } from '@tanstack/react-query';
import { useId, useState, type ReactNode } from 'react';
import { toBridgeError } from '../../lib/errors';
import { Dialog } from '../../shared/dialog/Dialog';
import { clockTime, parseStoredTime } from '../../shared/format';
import { getDailyCloseData, type DayListMethod } from '../api/dailyClose';
import type { SaleDetails } from './DailyCloseScreen';

const METHODS: Array<[DayListMethod, string]> = [
  ['all', 'All Methods'],
  ['cash', 'Cash'],
  ['card', 'POS / Card'],
  ['transfer', 'Transfer'],
  ['credit', 'Credit'],
  ['mixed', 'Mixed'],
];

const timeOf = (stored: string) => {
  const at = parseStoredTime(stored);
  return at ? clockTime(at) : '-';
};

function useDayLists(date: string, method: DayListMethod, term: string) {
  return useQuery({
    queryKey: ['reports.getDailyCloseData', date, method, term],
    queryFn: () => getDailyCloseData(date, method, term),
    placeholderData: (previous) => previous,
  });
}

/** The sale a row opened, shown through the app's details dialog while it is open. */
function useSaleDetails(Details: SaleDetails | undefined) {
  const [saleId, setSaleId] = useState<string | null>(null);
  const dialog = saleId && Details ? <Details saleId={saleId} onClose={() => setSaleId(null)} /> : null;
  return { open: (id: string) => setSaleId(id), dialog };
}

// The stored method as the lists write it; the filter's own labels are METHODS.
const METHOD_TEXT: Record<string, string> = {
  cash: 'Cash', card: 'Card', transfer: 'Transfer', mobile: 'Mobile', credit: 'Credit', mixed: 'Mixed',
};
const methodText = (method: string | null) => (method ? METHOD_TEXT[method.toLowerCase()] ?? method : 'Unknown');

interface ListProps {
  date: string;
  dateText: string;
  money: (n: number) => string;
  onClose: () => void;
  saleDetails?: SaleDetails;
}

/** The frame both lists share: a title, the filters, the table (or its empty text) and Close. */
function ListDialog({ title, filters, headers, empty, rows, error, details, onClose }: {
  title: string;
  filters: ReactNode;
  headers: string[];
  empty: string;
  rows: ReactNode[] | undefined;
  error: unknown;
  details: ReactNode;
  onClose: () => void;
}) {
  const titleId = useId();
  return (
    <>
      <Dialog labelledBy={titleId} onClose={onClose} className="day-list-dialog">
        <h2 id={titleId} className="dialog-title">
          {title}
        </h2>
        <div className="day-list-filters">{filters}</div>
        {error ? <p role="alert">{toBridgeError(error).message}</p> : null}
        {rows !== undefined && rows.length === 0 ? (
          <p>{empty}</p>
        ) : (
          <table className="close-table">
            <thead>
              <tr>
                {headers.map((h) => (
                  <th key={h} scope="col">
                    {h}
                  </th>
                ))}
              </tr>
            </thead>
            <tbody>{rows}</tbody>
          </table>
        )}
        <div className="dialog-actions">
          <button type="button" className="btn" onClick={onClose}>
            Close
          </button>
        </div>
      </Dialog>
      {details}
    </>
  );
}

function SearchField({ label, value, onChange }: { label: string; value: string; onChange: (v: string) => void }) {
  return <input type="search" aria-label={label} placeholder={label} value={value} onChange={(e) => onChange(e.target.value)} />;
}

export function DaySalesDialog({ date, dateText, money, onClose, saleDetails, method: initial }: ListProps & { method: DayListMethod }) {
  const [method, setMethod] = useState<DayListMethod>(initial);
  const [term, setTerm] = useState('');
  const lists = useDayLists(date, method, term);
  const details = useSaleDetails(saleDetails);
  return (
    <ListDialog
      title={`Sales on ${dateText}`}
      filters={
        <>
          <label>
            Payment Method{' '}
            <select value={method} onChange={(e) => setMethod(e.target.value as DayListMethod)}>
              {METHODS.map(([value, label]) => (
                <option key={value} value={value}>
                  {label}
                </option>
              ))}
            </select>
          </label>
          <SearchField label="Search receipt or item..." value={term} onChange={setTerm} />
        </>
      }
      headers={['Time', 'Receipt No', 'Payment', 'Total']}
      empty="No sales found"
      rows={lists.data?.sales.map((s) => (
        <tr key={s.id}>
          <td>{timeOf(s.transaction_date)}</td>
          <td>
            <button type="button" className="link-button" onClick={() => details.open(s.id)}>
              {s.transaction_number}
            </button>
          </td>
          <td>{methodText(s.payment_method)}</td>
          <td>{money(s.total_amount)}</td>
        </tr>
      ))}
      error={lists.error}
      details={details.dialog}
      onClose={onClose}
    />
  );
}

export function DayRefundsDialog({ date, dateText, money, onClose, saleDetails }: ListProps) {
  const [term, setTerm] = useState('');
  const lists = useDayLists(date, 'all', term);
  const details = useSaleDetails(saleDetails);
  return (
    <ListDialog
      title={`Refunds on ${dateText}`}
      filters={<SearchField label="Search receipt or reason..." value={term} onChange={setTerm} />}
      headers={['Time', 'Receipt No', 'Reason', 'Amount Refunded']}
      empty="No refunds found"
      rows={lists.data?.returns.map((r) => (
        <tr key={r.id}>
          <td>{timeOf(r.createdAt)}</td>
          <td>
            <button type="button" className="link-button" onClick={() => details.open(r.saleId)}>
              {r.transactionNumber}
            </button>
          </td>
          <td>{r.reason || '-'}</td>
          <td>{money(r.totalRefunded)}</td>
        </tr>
      ))}
      error={lists.error}
      details={details.dialog}
      onClose={onClose}
    />
  );
}
