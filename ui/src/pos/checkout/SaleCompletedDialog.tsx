// The completed sale, shown once the core has recorded it: the transaction's
// numbers, what was paid and the change to hand back, and the lines as the
// receipt will print them. Enter or Escape closes it, so the cashier is back
// at the sale screen without reaching for the mouse. The receipt or the tax
// invoice prints from here: to this device's direct receipt printer when one
// is set up (the core says when it did not answer; the sale stays recorded),
// otherwise through the print dialog.
import { useId } from 'react';
import { toBridgeError } from '../../lib/errors';
import { notify } from '../../lib/notices';
import { printDirect, useDirectPrinter, type DocumentType, type ReceiptSource } from '../receipts/api';
import { usePrintReceipt } from '../receipts/usePrintReceipt';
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
  const { print, container } = usePrintReceipt();
  const printer = useDirectPrinter();
  if (sale === null) return null;
  const { receipt } = sale;
  const source: ReceiptSource = { checkout: { saleId: sale.saleId, tendered: sale.amountPaid } };
  const direct = printer.data !== undefined && printer.data.mode !== 'off';

  async function printDocument(documentType: DocumentType) {
    if (!direct) {
      await print(source, documentType);
      return;
    }
    try {
      await printDirect(source, documentType);
    } catch (reason) {
      notify({ kind: 'error', message: toBridgeError(reason).message });
    }
  }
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
        <button type="button" className="btn" onClick={() => void printDocument('receipt')}>
          Print Receipt
        </button>
        <button type="button" className="btn" onClick={() => void printDocument('tax')}>
          Print Tax Invoice
        </button>
        <button type="button" className="btn btn-primary" onClick={onClose}>
          Close
        </button>
      </div>
      {container}
    </Dialog>
  );
}
