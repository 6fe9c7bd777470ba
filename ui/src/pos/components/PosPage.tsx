// /pos: the sale screen, with checkout's dialogs in its payment slot and
// the sales history as its "Recent Sales" tab.
import { useCheckoutDialogs } from '../checkout/Checkout';
import { RecentSales } from '../recent/RecentSales';
import { SaleScreen } from '../sale/SaleScreen';

export function PosPage() {
  const { PaymentSlot, completedDialog } = useCheckoutDialogs();
  return (
    <>
      <SaleScreen PaymentDialog={PaymentSlot} RecentSales={RecentSales} />
      {completedDialog}
    </>
  );
}
