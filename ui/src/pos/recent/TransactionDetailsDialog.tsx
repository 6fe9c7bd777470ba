// One sale's lines as the core reads them: products (with what was returned
// and what is still owed) and services, and the refunds so far. Reprinting
// and returns open from here once those screens exist.
import { useId } from 'react';
import { Dialog } from '../../shared/dialog/Dialog';
import { formatMoney } from '../../shared/format';
import { useStore } from '../../shared/session/storeContext';
import { useTransactionDetails, type RecentSale, type TransactionDetails } from './api/recentSales';
import { methodLabel, statusLabel } from './saleRows';
import { FigureList } from '../checkout/FigureList';

interface LineRow {
  key: string;
  name: string;
  notes: string[];
  quantity: number;
  price: number;
  total: number;
}

// Products, then services, each with what was returned (and, for products,
// what is still owed to the customer).
function lineRows(data: TransactionDetails): LineRow[] {
  const returned = (n: number) => (n > 0 ? [`${n} returned`] : []);
  return [
    ...data.items.map((l) => ({
      key: l.id, name: l.product_name ?? 'Unknown product', quantity: l.quantity, price: l.unit_price, total: l.total_price,
      notes: [...returned(l.returned_quantity), ...((l.outstanding_units ?? 0) > 0 ? [`${l.outstanding_units} owed`] : [])],
    })),
    ...data.services.map((l) => ({
      key: l.id, name: `${l.name ?? 'Service'} (Service)`, quantity: l.quantity, price: l.unit_price, total: l.subtotal, notes: returned(l.returned_quantity),
    })),
  ];
}

export function TransactionDetailsDialog({ sale, onClose }: { sale: RecentSale; onClose(): void }) {
  const titleId = useId();
  const { currency } = useStore();
  const money = (value: number) => formatMoney(value, currency);
  const details = useTransactionDetails(sale.id);
  const data = details.data;
  return (
    <Dialog open labelledBy={titleId} onClose={onClose} className="sale-details-dialog">
      <h2 id={titleId} className="dialog-title">
        Sale #{sale.transaction_number}
      </h2>
      <p className="dialog-description">
        {sale.customer_name || 'Walk-in'} · {methodLabel(sale.payment_method)} · {statusLabel(sale.payment_status)}
      </p>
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
                  {row.notes.map((note) => (
                    <span key={note} className="sale-badge">
                      {' '}
                      {note}
                    </span>
                  ))}
                </td>
                <td>{row.quantity}</td>
                <td>{money(row.price)}</td>
                <td>{money(row.total)}</td>
              </tr>
            ))}
          </tbody>
        </table>
      )}
      <FigureList
        figures={[
          ['Total', money(sale.total_amount)],
          ...(data !== undefined && data.returnsData.totalRefunded > 0 ? [['Refunded', money(data.returnsData.totalRefunded)] as [string, string]] : []),
        ]}
      />
      <div className="dialog-actions">
        <button type="button" className="btn btn-primary" onClick={onClose}>
          Close
        </button>
      </div>
    </Dialog>
  );
}
