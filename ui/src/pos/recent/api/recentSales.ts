// The sale reads behind "Recent Sales" (pos/README.md, "Checkout
// commands"): the core lists the sales this user may see, newest first,
// with their customer, counts, refunds and owed-stock status, and the lines
// of one sale. The list's search runs through the core's list matcher.
import { keepPreviousData, useQuery } from '@tanstack/react-query';
import { invoke } from '../../../lib/bridge';
import { tableQueryKey } from '../../../lib/queryClient';

const SALE_READ_TABLES = ['sales', 'sale_items', 'sale_services', 'returns', 'customers', 'users', 'stock_movements', 'products'];

export interface RecentSale {
  id: string;
  transaction_number: string;
  customer_name: string | null;
  cashier_name: string | null;
  total_amount: number;
  payment_method: string | null;
  payment_status: string | null;
  created_at: string | null;
  item_count: number;
  total_refunded: number;
  /** The lines' names joined with "||". */
  item_names: string | null;
  stock_owed_status: 'none' | 'open' | 'partial' | 'settled';
  price_markup_total: number;
  price_cut_total: number;
  prescription_id: string | null;
  is_reseller_sale: number | null;
  markup_type: string | null;
  [key: string]: unknown;
}

export interface DateRange {
  /** Local "YYYY-MM-DD". */
  from: string;
  to: string;
}

export interface SaleLine {
  id: string;
  product_name: string | null;
  quantity: number;
  unit_price: number;
  total_price: number;
  returned_quantity: number;
  outstanding_units?: number;
  [key: string]: unknown;
}

export interface ServiceLine {
  id: string;
  name: string | null;
  quantity: number;
  unit_price: number;
  subtotal: number;
  returned_quantity: number;
  [key: string]: unknown;
}

export interface TransactionDetails {
  items: SaleLine[];
  returnsData: { totalRefunded: number };
  stockReconciliation: unknown[];
  services: ServiceLine[];
  /** The signed-in user may print this sale again. */
  canReprint: boolean;
  /** Null for those not shown the profit. */
  totalProfit: number | null;
}

export const getRecentSales = (range: DateRange | null) =>
  invoke<{ sales: RecentSale[]; hasMore: boolean }>('pos.getRecentSales', range === null ? {} : { ...range });

export function useRecentSales(range: DateRange | null) {
  return useQuery({
    queryKey: tableQueryKey('pos.getRecentSales', SALE_READ_TABLES, range),
    queryFn: () => getRecentSales(range),
    placeholderData: keepPreviousData,
  });
}

/** The cards over one day's sales; `avgBasket` is null for those not shown it. */
export interface DayMetrics {
  todaySales: number;
  todayTransactions: number;
  todayRefunds: number;
  avgBasket: number | null;
}

export function useDayMetrics(date: string) {
  return useQuery({
    queryKey: tableQueryKey('pos.getDaySalesMetrics', SALE_READ_TABLES, date),
    queryFn: () => invoke<DayMetrics>('pos.getDaySalesMetrics', { date }),
    meta: { silent: true },
  });
}

/** What reseller agents are still owed; read only while the reseller filter is on. */
export function usePendingCommission(enabled: boolean) {
  return useQuery({
    queryKey: tableQueryKey('pos.getPendingResellerCommissionTotal', SALE_READ_TABLES),
    queryFn: () => invoke<{ total: number }>('pos.getPendingResellerCommissionTotal'),
    enabled,
    meta: { silent: true },
  });
}

export const getTransactionDetails = (saleId: string) => invoke<TransactionDetails>('pos.getTransactionDetails', { saleId });

export function useTransactionDetails(saleId: string | null) {
  return useQuery({
    queryKey: tableQueryKey('pos.getTransactionDetails', SALE_READ_TABLES, saleId),
    queryFn: () => getTransactionDetails(saleId!),
    enabled: saleId !== null,
  });
}

/** The ids of the sales the core's list matcher finds for `term`, best first. */
export async function matchSales(term: string, sales: RecentSale[]): Promise<string[]> {
  const items = sales.map((s) => ({
    id: s.id,
    customer_name: s.customer_name ?? '',
    transaction_number: s.transaction_number,
    item_names: (s.item_names ?? '').split('||').join(' '),
  }));
  const { results } = await invoke<{ results: Array<{ id: string }> }>('pos.genericFuzzySearch', {
    term,
    items,
    fields: ['customer_name', 'transaction_number', 'item_names'],
  });
  return results.map((r) => r.id);
}
