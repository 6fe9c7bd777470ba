// One sale as the core reads it: who sold it and when, the summary figures,
// its lines (products with what was returned and what is still owed, then
// services) and, for those allowed, its receipt or tax invoice printed again.
import { useId, useRef, useState } from 'react';
import { Dialog } from '../../shared/dialog/Dialog';
import { dayMonthYear, formatMoney, parseStoredTime, clockTime } from '../../shared/format';
import { useStore } from '../../shared/session/storeContext';
import { usePrintReceipt } from '../receipts/usePrintReceipt';
import type { DocumentType } from '../receipts/api';
import { useTransactionDetails, type RecentSale, type TransactionDetails } from './api/recentSales';
import { methodLabel } from './saleRows';

interface LineRow {
  key: string;
  name: string;
  service: boolean;
  notes: string[];
  quantity: number;
  price: number;
  total: number;
}

function lineRows(data: TransactionDetails): LineRow[] {
  const returned = (n: number) => (n > 0 ? [`(-${n} returned)`] : []);
  return [
    ...data.items.map((l) => ({
      key: l.id, name: l.product_name ?? 'Unknown Item', service: false, quantity: l.quantity, price: l.unit_price, total: l.total_price,
      notes: [...((l.outstanding_units ?? 0) > 0 ? [`${l.outstanding_units} owed`] : []), ...returned(l.returned_quantity)],
    })),
    ...data.services.map((l) => ({
      key: l.id, name: l.name ?? 'Service', service: true, quantity: l.quantity, price: l.unit_price, total: l.subtotal, notes: returned(l.returned_quantity),
    })),
  ];
}

function subtitle(sale: RecentSale): string {
  const created = parseStoredTime(sale.created_at);
  const parts = [`Reference: ${sale.transaction_number}`];
  if (created !== null) parts.push(`${dayMonthYear(sale.created_at)} ${clockTime(created)}`);
  if (sale.cashier_name) parts.push(`Sold by ${sale.cashier_name}`);
  return parts.join(' • ');
}

function PrintButtons({ onPrint }: { onPrint: (type: DocumentType) => void }) {
  const [open, setOpen] = useState(false);
  const menuId = useId();
  const toggleRef = useRef<HTMLButtonElement>(null);
  const close = () => {
    setOpen(false);
    toggleRef.current?.focus();
  };
  return (
    <div className="print-split">
      <button type="button" className="btn" onClick={() => onPrint('receipt')}>
        Print Receipt
      </button>
      <button
        ref={toggleRef}
        type="button"
        className="btn"
        aria-label="More print options"
        aria-haspopup="menu"
        aria-expanded={open}
        aria-controls={menuId}
        onClick={() => setOpen(!open)}
      >
        {'\u25BE'}
      </button>
      {open && (
        <ul
          id={menuId}
          role="menu"
          className="print-menu"
          onKeyDown={(e) => {
            if (e.key === 'Escape') {
              e.stopPropagation();
              close();
            }
          }}
        >
          <li role="none">
            <button
              type="button"
              role="menuitem"
              autoFocus
              onClick={() => {
                close();
                onPrint('tax');
              }}
            >
              Print Tax Invoice
            </button>
          </li>
        </ul>
      )}
    </div>
  );
}

export function TransactionDetailsDialog({ sale, onClose }: { sale: RecentSale; onClose(): void }) {
  const titleId = useId();
  const descriptionId = useId();
  const { currency } = useStore();
  const money = (value: number) => formatMoney(value, currency);
  const details = useTransactionDetails(sale.id);
  const { print, container } = usePrintReceipt();
  const data = details.data;
  const refunded = data?.returnsData.totalRefunded ?? 0;
  return (
    <Dialog open labelledBy={titleId} describedBy={descriptionId} onClose={onClose} className="sale-details-dialog">
      <h2 id={titleId} className="dialog-title">
        Transaction Details
      </h2>
      <p id={descriptionId} className="dialog-description">
        {subtitle(sale)}
      </p>
      <dl className="sale-details-summary">
        <div>
          <dt>Customer</dt>
          <dd>{sale.customer_name || 'Walk-in'}</dd>
        </div>
        <div>
          <dt>Payment Method</dt>
          <dd>{methodLabel(sale.payment_method)}</dd>
        </div>
        <div>
          <dt>Total Sale</dt>
          <dd>
            {money(sale.total_amount)}
            {refunded > 0 && <span className="sale-badge"> -{money(refunded)} refunded</span>}
          </dd>
        </div>
        {data !== undefined && data.totalProfit !== null && (
          <div>
            <dt>Total Profit</dt>
            <dd>{money(data.totalProfit)}</dd>
          </div>
        )}
      </dl>
      {details.isPending && <p>Loading sale…</p>}
      {details.isError && <p role="alert">Could not read this sale's lines. Try again.</p>}
      {data !== undefined && (
        <table className="sale-details-lines">
          <thead>
            <tr>
              {['Item', 'Qty', 'Price', 'Total'].map((h) => (
                <th key={h} scope="col">
                  {h}
                </th>
              ))}
            </tr>
          </thead>
          <tbody>
            {lineRows(data).map((row) => (
              <tr key={row.key}>
                <td>
                  {row.name}
                  {row.service && <span className="sale-badge"> Service</span>}
                </td>
                <td>
                  {row.quantity}
                  {row.notes.map((note) => (
                    <span key={note} className="sale-badge">
                      {' '}
                      {note}
                    </span>
                  ))}
                </td>
                <td>{money(row.price)}</td>
                <td>{money(row.total)}</td>
              </tr>
            ))}
          </tbody>
        </table>
      )}
      <div className="dialog-actions">
        {data?.canReprint === true && <PrintButtons onPrint={(type) => void print({ saleId: sale.id }, type)} />}
        <button type="button" className="btn btn-primary" onClick={onClose}>
          Close
        </button>
      </div>
      {container}
    </Dialog>
  );
}
