// The daily close as the core answers it (reports.getDailyClose) and its CSV
// (reports.exportDailyCloseCsv). Profit fields are absent for roles that may
// not see margins: the page shows what is there and decides nothing.
import { invoke } from '../../lib/bridge';

export interface BreakdownLine {
  label: string;
  amount: number;
  link?: string;
}
export interface Breakdown {
  lines: BreakdownLine[];
  total: number;
}
export interface AccountTotal {
  id: string;
  name: string;
  total: number;
}
export interface TopProduct {
  productId: string;
  name: string;
  quantity: number;
  revenue: number;
}
export interface DailyClose {
  date: string;
  storeName: string;
  currency: string;
  salesCount: number;
  total: number;
  cash: number;
  card: number;
  transfer: number;
  credit: number;
  other: number;
  refunds: number;
  cashExpenses: number;
  cardAccounts: AccountTotal[];
  transferAccounts: AccountTotal[];
  netCash: Breakdown;
  topProducts: TopProduct[];
  showProfit: boolean;
  profit?: Breakdown;
  profitAfterExpenses?: Breakdown;
}

export const getDailyClose = (date: string) => invoke<DailyClose>('reports.getDailyClose', { date });
export const exportDailyCloseCsv = (date: string) =>
  invoke<{ fileName: string; mimeType: string; csv: string }>('reports.exportDailyCloseCsv', { date });

/** One sale of the day as the "Sales on <date>" list shows it. */
export interface DaySale {
  id: string;
  transaction_number: string;
  transaction_date: string;
  payment_method: string | null;
  total_amount: number;
  item_names: string[];
}

/** One refund recorded on the day. */
export interface DayRefund {
  id: string;
  saleId: string;
  createdAt: string;
  transactionNumber: string;
  reason: string;
  totalRefunded: number;
}

/** The methods the sales list can be narrowed to, matched by the core against the stored method. */
export type DayListMethod = 'all' | 'cash' | 'card' | 'transfer' | 'credit' | 'mixed';

export const getDailyCloseData = (date: string, method: DayListMethod, term: string) =>
  invoke<{ date: string; sales: DaySale[]; returns: DayRefund[] }>('reports.getDailyCloseData', { date, method, term });
