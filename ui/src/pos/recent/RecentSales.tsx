// The sale screen's "Recent Sales" tab: the sales the core lists for this
// user (the last 100, or those of a date range), narrowed by the search
// (the core's list matcher over customer, transaction number and items) and
// the payment, sale-type and stock filters, grouped by day. A row opens the
// sale's lines.
import { useEffect, useMemo, useState } from 'react';
import { SelectField, TextField } from '../../shared/forms/fields';
import { useHasPermission } from '../../shared/session/authContext';
import { clockTime, formatMoney, localDay, parseStoredTime } from '../../shared/format';
import { useStore } from '../../shared/session/storeContext';
import { matchSales, useDayMetrics, usePendingCommission, useRecentSales, type DateRange, type RecentSale } from './api/recentSales';
import {
  GROUP_ORDER,
  groupOf,
  itemCountLabel,
  methodLabel,
  owedLabel,
  passesFilters,
  statusLabel,
  type SaleFilters,
  type SaleGroup,
} from './saleRows';
import { TransactionDetailsDialog } from './TransactionDetailsDialog';
import './recent.css';

const SEARCH_PAUSE_MS = 200;

const FILTERS: Array<[keyof SaleFilters, string, Array<[string, string]>]> = [
  ['payment', 'Payment', [['all', 'All'], ['cash', 'Cash'], ['card', 'Card'], ['transfer', 'Transfer']]],
  ['saleType', 'Sale Type', [['all', 'All'], ['reseller', 'Reseller'], ['store_markup', 'Store Markup']]],
  ['stock', 'Stock', [['all', 'All'], ['owed', 'Stock Owed (All)'], ['open', 'Stock Owed · Open'], ['partial', 'Stock Owed · Partial'], ['settled', 'Stock Owed · Settled']]],
];

export interface RecentSalesProps {
  /** "Go to POS" of the empty list: back to the products tab. */
  onGoToPos?: () => void;
  /** The auditor reads sales but does not sell, so it is not sent to the till. */
  canSell?: boolean;
}

export function RecentSales({ onGoToPos, canSell = true }: RecentSalesProps) {
  const { currency } = useStore();
  const money = (value: number) => formatMoney(value, currency);
  const [term, setTerm] = useState('');
  const [from, setFrom] = useState('');
  const [to, setTo] = useState('');
  const [filters, setFilters] = useState<SaleFilters>({ payment: 'all', saleType: 'all', stock: 'all' });
  const [matched, setMatched] = useState<string[] | null>(null);
  const [open, setOpen] = useState<RecentSale | null>(null);

  const range: DateRange | null = from !== '' || to !== '' ? { from: from || to, to: to || from } : null;
  const sales = useRecentSales(range);
  const list = sales.data?.sales;
  const metrics = useDayMetrics(localDay(new Date())).data;
  const mayRedeem = useHasPermission('void_refund_sales');
  const pending = usePendingCommission(mayRedeem && filters.saleType === 'reseller').data;

  useEffect(() => {
    const typed = term.trim();
    if (typed === '' || list === undefined) {
      setMatched(null);
      return;
    }
    let current = true;
    const timer = setTimeout(() => {
      void matchSales(typed, list).then(
        (found) => current && setMatched(found),
        () => current && setMatched(null),
      );
    }, SEARCH_PAUSE_MS);
    return () => {
      current = false;
      clearTimeout(timer);
    };
  }, [term, list]);

  const groups = useMemo(() => {
    const byId = new Map((list ?? []).map((s) => [s.id, s]));
    const shown = (matched === null ? (list ?? []) : matched.map((id) => byId.get(id)).filter((s): s is RecentSale => s !== undefined)).filter((s) =>
      passesFilters(s, filters),
    );
    const now = new Date();
    const out = new Map<SaleGroup, RecentSale[]>();
    for (const sale of shown) {
      const g = groupOf(parseStoredTime(sale.created_at), now);
      out.set(g, [...(out.get(g) ?? []), sale]);
    }
    return GROUP_ORDER.filter((g) => out.has(g)).map((g) => [g, out.get(g)!] as const);
  }, [list, matched, filters]);

  return (
    <section className="recent-sales" aria-labelledby="recent-sales-title">
      <h2 id="recent-sales-title">Recent Sales</h2>
      {metrics !== undefined && (
        <ul className="recent-sales-metrics" aria-label="Today">
          {[
            ["Today's sales", money(metrics.todaySales)],
            ["Today's transactions", String(metrics.todayTransactions)],
            ["Today's refunds", String(metrics.todayRefunds)],
            ...(metrics.avgBasket !== null ? [["Today's avg. basket", money(metrics.avgBasket)]] : []),
          ].map(([label, value]) => (
            <li key={label} className="recent-sales-metric">
              <span>{label}</span>
              <strong>{value}</strong>
            </li>
          ))}
        </ul>
      )}
      <div className="recent-sales-filters">
        <div className="recent-sales-search">
          <TextField label="Search" type="search" placeholder="Search receipt, customer, or item" value={term} onChange={setTerm} />
        </div>
        <TextField label="From" type="date" value={from} onChange={setFrom} />
        <TextField label="To" type="date" value={to} onChange={setTo} />
        {range !== null && (
          <button type="button" className="btn btn-ghost" onClick={() => (setFrom(''), setTo(''))}>
            Clear date range
          </button>
        )}
        {FILTERS.map(([key, label, options]) => (
          <SelectField
            key={key}
            label={label}
            value={filters[key]}
            onChange={(value) => setFilters((f) => ({ ...f, [key]: value }))}
            options={options.map(([value, text]) => ({ value, label: text }))}
          />
        ))}
      </div>

      {mayRedeem && filters.saleType === 'reseller' && pending !== undefined && (
        <p className="recent-sales-metric">
          <span>Pending reseller commissions</span>
          <strong>{money(pending.total)}</strong>
        </p>
      )}
      {sales.isError && <p role="alert">Couldn't read the recent sales on this device. Try again.</p>}
      {list !== undefined && groups.length === 0 && (
        <div className="recent-sales-empty">
          <p>No recent sales found</p>
          {canSell && onGoToPos !== undefined && (
            <button type="button" className="btn btn-primary" onClick={onGoToPos}>
              Go to POS
            </button>
          )}
        </div>
      )}
      {groups.map(([group, rows]) => (
        <section key={group} className="recent-sales-group" aria-label={group}>
          <h3>{group}</h3>
          <ul>
            {rows.map((sale) => (
              <li key={sale.id}>
                <SaleRow sale={sale} money={money} onOpen={() => setOpen(sale)} />
              </li>
            ))}
          </ul>
        </section>
      ))}
      {open !== null && <TransactionDetailsDialog sale={open} onClose={() => setOpen(null)} />}
    </section>
  );
}

function SaleRow({ sale, money, onOpen }: { sale: RecentSale; money: (v: number) => string; onOpen(): void }) {
  const created = parseStoredTime(sale.created_at);
  const owed = owedLabel(sale.stock_owed_status);
  const reseller = sale.is_reseller_sale === 1 ? (sale.markup_type === 'store' ? 'Store Markup' : 'Reseller') : null;
  const adjusted = sale.price_markup_total > 0 || sale.price_cut_total > 0;
  const meta = [created ? clockTime(created) : null, itemCountLabel(sale.item_count), methodLabel(sale.payment_method)].filter(Boolean).join(' · ');
  return (
    <button type="button" className="recent-sale-row" onClick={onOpen}>
      <span className="recent-sale-main">
        <span className="recent-sale-title">
          Sale #{sale.transaction_number} · {sale.customer_name || 'Walk-in'}
        </span>
        {sale.prescription_id && <span className="sale-badge">Rx</span>}
        {reseller && <span className="sale-badge">{reseller}</span>}
        {adjusted && <span className="sale-badge">Price adjusted</span>}
        <span className="recent-sale-meta">{meta}</span>
      </span>
      <span className="recent-sale-side">
        <strong>{money(sale.total_amount)}</strong>
        {owed && <span className="sale-badge sale-badge-warning">{owed}</span>}
        <span className="sale-badge">{statusLabel(sale.payment_status)}</span>
      </span>
    </button>
  );
}
