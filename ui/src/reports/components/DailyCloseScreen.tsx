// The "Daily Close" tab of the Reports page: the day's figures as the core
// computed them, print, and the CSV and PDF exports.
import { useQuery } from '@tanstack/react-query';
import { useState, type ComponentType } from 'react';
import { toBridgeError } from '../../lib/errors';
import { notify } from '../../lib/notices';
import { downloadFile } from '../../shared/download';
import { formatMoney } from '../../shared/format';
import { exportDailyCloseCsv, getDailyClose, type Breakdown, type DayListMethod } from '../api/dailyClose';
import { DayRefundsDialog, DaySalesDialog } from './DayListDialogs';
import './reports.css';

/** Today as the core bounds days: the UTC calendar day. */
export function todayUtc(now = new Date()): string {
  return now.toISOString().slice(0, 10);
}

function longDate(day: string): string {
  return new Date(`${day}T00:00:00Z`).toLocaleDateString('en-GB', {
    weekday: 'long', day: 'numeric', month: 'long', year: 'numeric', timeZone: 'UTC',
  });
}

/** The store's money format; a negative amount leads with a true minus sign (U+2212). */
export function money(currency: string, n: number): string {
  const code = currency || 'NGN';
  return n < 0 ? `\u2212${formatMoney(-n, code)}` : formatMoney(n, code);
}

/** A figure card: its breakdown opens beneath it, or `onOpen` shows the rows behind it. */
function BreakdownCard({ title, value, currency, breakdown, onOpen }: {
  title: string; value: number; currency: string; breakdown?: Breakdown; onOpen?: () => void;
}) {
  const [open, setOpen] = useState(false);
  return (
    <div className={`close-card${value < 0 ? ' negative' : ''}`}>
      <button type="button" className="close-card-head" onClick={() => (onOpen ? onOpen() : setOpen(!open))}
        disabled={!breakdown && !onOpen}>
        <span>{title}</span>
        <strong>{money(currency, value)}</strong>
      </button>
      {open && breakdown && (
        <ul className="close-breakdown">
          {breakdown.lines.map((l) => (
            <li key={l.label}>
              <span>{l.label}</span> <span>{money(currency, l.amount)}</span>
              {l.link && <a href={l.link}>View in Expenses</a>}
            </li>
          ))}
        </ul>
      )}
    </div>
  );
}

/** Shows one sale's details over the page; the app supplies it. */
export type SaleDetails = ComponentType<{ saleId: string; onClose: () => void }>;

export function DailyCloseScreen({ saleDetails }: { saleDetails?: SaleDetails }) {
  const [date, setDate] = useState(todayUtc());
  const [list, setList] = useState<DayListMethod | 'refunds' | null>(null);
  const close = useQuery({ queryKey: ['reports.getDailyClose', date], queryFn: () => getDailyClose(date) });
  const c = close.data;

  async function onCsv() {
    try {
      const file = await exportDailyCloseCsv(date);
      downloadFile(file.fileName, file.csv, file.mimeType);
    } catch (reason) {
      notify({ kind: 'error', message: toBridgeError(reason).message || 'Failed to export the daily close' });
    }
  }
  async function onPdf() {
    if (!c) return;
    try {
      const { buildDailyClosePdf } = await import('./dailyClosePdf');
      downloadFile(`DailyClose_${c.date}.pdf`, new Uint8Array(await buildDailyClosePdf(c, new Date())), 'application/pdf');
    } catch (reason) {
      notify({ kind: 'error', message: toBridgeError(reason).message || 'Failed to export the daily close' });
    }
  }
  function onPrint() {
    try {
      window.print();
    } catch {
      notify({ kind: 'error', message: "Couldn't open the print dialog. Please try again." });
    }
  }

  return (
    <section className="daily-close">
      <div className="close-toolbar no-print">
        <label>
          Date:{' '}
          <input type="date" value={date} max={todayUtc()} min={`${new Date().getUTCFullYear() - 5}-01-01`}
            onChange={(e) => e.target.value && setDate(e.target.value)} />
        </label>
        <button type="button" onClick={onPrint}>Print</button>
        <button type="button" onClick={onCsv}>Export CSV</button>
        <button type="button" onClick={onPdf} disabled={!c}>Export PDF</button>
      </div>
      {close.isError && <p role="alert">{toBridgeError(close.error).message}</p>}
      {c && (
        <>
          <div className="close-banner">
            <strong>Daily Close Ready</strong>
            <p>This report aggregates all transactions made on {longDate(c.date)}. Use this for end of day reconciliation.</p>
          </div>
          <div className="close-cards">
            <BreakdownCard title="Total Sales" value={c.total} currency={c.currency} onOpen={() => setList('all')} />
            <BreakdownCard title="Cash Expected" value={c.cash} currency={c.currency} onOpen={() => setList('cash')} />
            <BreakdownCard title="Transfer / Mobile" value={c.transfer} currency={c.currency}
              onOpen={() => setList('transfer')} />
            <BreakdownCard title="Total Refunds" value={c.refunds} currency={c.currency}
              onOpen={() => setList('refunds')} />
            <BreakdownCard title="Net Cash Expected" value={c.netCash.total} currency={c.currency} breakdown={c.netCash} />
            {c.profit && (
              <BreakdownCard title="Profit before expenses (Est.)" value={c.profit.total} currency={c.currency}
                breakdown={c.profit} />
            )}
            {c.profitAfterExpenses && (
              <BreakdownCard title="Profit after expenses (Est.)" value={c.profitAfterExpenses.total}
                currency={c.currency} breakdown={c.profitAfterExpenses} />
            )}
          </div>
          {list === 'refunds' && (
            <DayRefundsDialog date={c.date} dateText={longDate(c.date)} money={(n) => money(c.currency, n)}
              onClose={() => setList(null)} {...(saleDetails ? { saleDetails } : {})} />
          )}
          {list !== null && list !== 'refunds' && (
            <DaySalesDialog date={c.date} dateText={longDate(c.date)} money={(n) => money(c.currency, n)} method={list}
              onClose={() => setList(null)} {...(saleDetails ? { saleDetails } : {})} />
          )}
          <h3>Payment Breakdown</h3>
          <table className="close-table">
            <tbody>
              <tr><td>Cash</td><td>{money(c.currency, c.cash)}</td></tr>
              <tr><td>Card / POS</td><td>{money(c.currency, c.card)}</td></tr>
              {c.cardAccounts.map((a) => (
                <tr key={`card-${a.id}`} className="account"><td>↳ {a.name}</td><td>{money(c.currency, a.total)}</td></tr>
              ))}
              <tr><td>Transfer / Mobile</td><td>{money(c.currency, c.transfer)}</td></tr>
              {c.transferAccounts.map((a) => (
                <tr key={`transfer-${a.id}`} className="account"><td>↳ {a.name}</td><td>{money(c.currency, a.total)}</td></tr>
              ))}
              <tr><td>Credit Sales</td><td>{money(c.currency, c.credit)}</td></tr>
              {c.other !== 0 && <tr><td>Other (uncategorized)</td><td>{money(c.currency, c.other)}</td></tr>}
            </tbody>
          </table>
          <h3>Highest Selling Products</h3>
          <p className="muted">By quantity sold today</p>
          {c.topProducts.length === 0 ? (
            <p>No items sold today</p>
          ) : (
            <table className="close-table">
              <thead><tr><th>Product</th><th>Qty Sold</th><th>Revenue</th></tr></thead>
              <tbody>
                {c.topProducts.map((p) => (
                  <tr key={p.productId}><td>{p.name}</td><td>{p.quantity}</td><td>{money(c.currency, p.revenue)}</td></tr>
                ))}
              </tbody>
            </table>
          )}
        </>
      )}
    </section>
  );
}
