// How a recent sale is labelled and grouped on screen. The core answers the
// sale's status, owed-stock status and counts; these are only their words
// and the day headings, which depend on the reader's own clock.
import { type RecentSale } from './api/recentSales';
import { localDay } from '../../shared/format';

const STATUS_LABEL: Record<string, string> = {
  completed: 'Completed',
  refunded: 'Refunded',
  resumed_hold: 'Resumed hold',
  partially_refunded: 'Partially refunded',
  partial: 'Partially paid',
  pending: 'Pending',
};

/** The status badge; a sale without a status counts as completed. */
export function statusLabel(status: string | null | undefined): string {
  if (status === null || status === undefined || status === '') return STATUS_LABEL.completed!;
  return STATUS_LABEL[status] ?? status;
}

const OWED_LABEL: Record<string, string> = { open: 'Stock owed · Open', partial: 'Stock owed · Partial', settled: 'Stock owed · Settled' };

export const owedLabel = (status: string): string | null => OWED_LABEL[status] ?? null;

const METHOD_LABEL: Record<string, string> = { cash: 'Cash', card: 'Card', transfer: 'Transfer', credit: 'Credit', mixed: 'Mixed' };

export function methodLabel(method: string | null | undefined): string {
  if (!method) return 'Unknown';
  return METHOD_LABEL[method.toLowerCase()] ?? method;
}

export const itemCountLabel = (n: number) => `${n} ${n === 1 ? 'item' : 'items'}`;

export type SaleGroup = 'TODAY' | 'YESTERDAY' | 'THIS WEEK' | 'OLDER';
export const GROUP_ORDER: SaleGroup[] = ['TODAY', 'YESTERDAY', 'THIS WEEK', 'OLDER'];


/** The heading a sale created at `created` is listed under, seen at `now`. */
export function groupOf(created: Date | null, now: Date): SaleGroup {
  if (created === null) return 'OLDER';
  if (localDay(created) === localDay(now)) return 'TODAY';
  const yesterday = new Date(now);
  yesterday.setDate(now.getDate() - 1);
  if (localDay(created) === localDay(yesterday)) return 'YESTERDAY';
  if (now.getTime() - created.getTime() <= 7 * 24 * 60 * 60 * 1000) return 'THIS WEEK';
  return 'OLDER';
}

export type PaymentFilter = 'all' | 'cash' | 'card' | 'transfer';
export type SaleTypeFilter = 'all' | 'reseller' | 'store_markup';
export type StockFilter = 'all' | 'owed' | 'open' | 'partial' | 'settled';

export interface SaleFilters {
  payment: PaymentFilter;
  saleType: SaleTypeFilter;
  stock: StockFilter;
}

export function passesFilters(sale: RecentSale, f: SaleFilters): boolean {
  if (f.payment !== 'all' && (sale.payment_method ?? '').toLowerCase() !== f.payment) return false;
  const reseller = sale.is_reseller_sale === 1;
  if (f.saleType === 'reseller' && !(reseller && sale.markup_type !== 'store')) return false;
  if (f.saleType === 'store_markup' && !(reseller && sale.markup_type === 'store')) return false;
  if (f.stock === 'owed' && sale.stock_owed_status === 'none') return false;
  if (f.stock !== 'all' && f.stock !== 'owed' && sale.stock_owed_status !== f.stock) return false;
  return true;
}
