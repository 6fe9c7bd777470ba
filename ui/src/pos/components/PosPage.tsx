// /pos: the sale screen.
import { SaleScreen } from '../sale/SaleScreen';

export function PosPage() {
  return <SaleScreen />;
}
