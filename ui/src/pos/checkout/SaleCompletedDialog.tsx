// The completed sale, shown once the core has recorded it: the transaction's
// numbers, what was paid and the change to hand back, and the lines as the
// receipt will print them. Enter or Escape closes it, so the cashier is back
// at the sale screen without reaching for the mouse.
import { useId } from 'react';
import { Dialog } from '../../shared/dialog/Dialog';
import { formatMoney } from '../../shared/format';
import { useStore } from '../../shared/session/storeContext';
import type { CompletedSale } from './api/checkout';
import { FigureList } from './FigureList';
import './checkout.css';

export interface SaleCompletedDialogProps {
  sale: CompletedSale | null;
  onClose(): void;
}

/** The short id a receipt is quoted by: the sale id's first 8 characters. */
export const receiptId = (saleId: string) => saleId.slice(0, 8).toUpperCase();

export function SaleCompletedDialog({ sale, onClose }: SaleCompletedDialogProps) {
  const titleId = useId();
  const descriptionId = useId();
  const { currency } = useStore();
  const money = (value: number) => formatMoney(value, currency);
  if (sale === null) return null;
  const { receipt } = sale;
  return (
    <Dialog open labelledBy={titleId} describedBy={descriptionId} onClose={onClose} className="sale-completed-dialog" initialFocus="content">
      <h2 id={titleId} className="dialog-title">
        Sale Completed
      </h2>
      <p id={descriptionId} className="dialog-description">
        Transaction ID: {receiptId(sale.saleId)}
      </p>
      <FigureList
        figures={[
          ['Transaction number', sale.transactionNumber],
          ['Total', money(sale.total)],
          ['Amount paid', money(sale.amountPaid)],
          ['Change', money(sale.changeGiven)],
        ]}
      />
      {receipt.items.length > 0 && (
        <ul className="sale-completed-lines" aria-label="Items sold">
          {receipt.items.map((line) => (
            <li key={line.id}>
              {line.quantity} × {line.name} — {money(line.subtotal)}
            </li>
          ))}
        </ul>
      )}
      <div className="dialog-actions">
        <button type="button" className="btn btn-primary" onClick={onClose}>
          Close
        </button>
      </div>
    </Dialog>
  );
}
