// The payment dialog and, once the core has recorded the sale, the
// completed-sale dialog in its place: what the sale screen opens with
// "Charge" or F2 to F5.
import { useState } from 'react';
import { notify } from '../../lib/notices';
import type { CompletedSale, PaymentMethod } from './api/checkout';
import { PaymentDialog } from './PaymentDialog';
import { SaleCompletedDialog } from './SaleCompletedDialog';

export interface CheckoutProps {
  /** The payment dialog is open. */
  open: boolean;
  method?: PaymentMethod;
  customerId?: string | null;
  onClose(): void;
  /** The sale is recorded and the cart emptied; the screen deselects the customer. */
  onSaleRecorded?(sale: CompletedSale): void;
}

export function Checkout({ open, method = 'cash', customerId = null, onClose, onSaleRecorded }: CheckoutProps) {
  const [completed, setCompleted] = useState<CompletedSale | null>(null);
  return (
    <>
      <PaymentDialog
        open={open}
        initialMethod={method}
        customerId={customerId}
        onClose={onClose}
        onCompleted={(sale) => {
          onClose();
          setCompleted(sale);
          for (const n of sale.notices) notify({ kind: n.level === 'success' ? 'success' : 'info', message: n.message });
          onSaleRecorded?.(sale);
        }}
      />
      <SaleCompletedDialog sale={completed} onClose={() => setCompleted(null)} />
    </>
  );
}
