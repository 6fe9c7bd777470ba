// A sale's details for screens of other features: the till's Transaction
// Details dialog over the sale as the till reads it. Features never import
// each other, so the app hands this to the screens that open a sale.
import { useQuery } from '@tanstack/react-query';
import { invoke } from '../lib/bridge';
import { TransactionDetailsDialog } from '../pos/recent/TransactionDetailsDialog';
import type { RecentSale } from '../pos/recent/api/recentSales';

export interface SaleDetailsProps {
  saleId: string;
  onClose: () => void;
}

export function SaleDetailsById({ saleId, onClose }: SaleDetailsProps) {
  const sale = useQuery({
    queryKey: ['pos.getSaleById', saleId],
    queryFn: () => invoke<{ sale: RecentSale | null }>('pos.getSaleById', { saleId }),
  });
  const found = sale.data?.sale;
  return found ? <TransactionDetailsDialog sale={found} onClose={onClose} /> : null;
}
