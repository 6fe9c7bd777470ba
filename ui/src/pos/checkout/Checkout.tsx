// Checkout's part of the sale screen: the payment dialog the screen opens
// with "Charge" or F2 to F5 (in the screen's payment slot), and the
// completed-sale dialog that takes its place once the core has recorded the
// sale. The completed sale outlives the payment dialog, which the screen
// closes as soon as the sale is recorded, so it is kept here.
import { useMemo, useState, type ReactNode } from 'react';
import { notify } from '../../lib/notices';
import type { PaymentDialogSlotProps } from '../sale/SaleScreen';
import type { CompletedSale } from './api/checkout';
import { PaymentDialog } from './PaymentDialog';
import { SaleCompletedDialog } from './SaleCompletedDialog';

export interface CheckoutDialogs {
  /** The payment dialog in the shape of the sale screen's payment slot. */
  PaymentSlot: (props: PaymentDialogSlotProps) => ReactNode;
  /** The completed-sale dialog, to be drawn beside the screen. */
  completedDialog: ReactNode;
}

export function useCheckoutDialogs(): CheckoutDialogs {
  const [completed, setCompleted] = useState<CompletedSale | null>(null);
  // One component for the screen's life: a new one on each render would
  // remount the open dialog and lose what the cashier typed.
  const PaymentSlot = useMemo(
    () =>
      function CheckoutPayment({ open, paymentMethod, customerId, onClose, onCompleted }: PaymentDialogSlotProps) {
        return (
          <PaymentDialog
            open={open}
            initialMethod={paymentMethod}
            customerId={customerId}
            onClose={onClose}
            onCompleted={(sale) => {
              setCompleted(sale);
              for (const n of sale.notices) notify({ kind: n.level === 'success' ? 'success' : 'info', message: n.message });
              onCompleted(sale);
            }}
          />
        );
      },
    [],
  );
  return { PaymentSlot, completedDialog: <SaleCompletedDialog sale={completed} onClose={() => setCompleted(null)} /> };
}
