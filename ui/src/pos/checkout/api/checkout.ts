// The checkout commands the payment and completed-sale dialogs call, with
// the shapes the core answers (pos/README.md, "Checkout commands"). The core
// reads the cart and the store's payment rules itself and decides every
// figure: the total, the change, what is short, the quick cash amounts, the
// split summary and the first refusal. The dialogs send what the cashier
// chose and draw what comes back.
import { keepPreviousData, useQuery } from '@tanstack/react-query';
import { invoke } from '../../../lib/bridge';
import { tableQueryKey } from '../../../lib/queryClient';
import type { CartView } from '../../sale/saleApi';

export type PaymentMethod = 'cash' | 'card' | 'transfer' | 'credit' | 'mixed';
export type SplitMethod = Exclude<PaymentMethod, 'mixed'>;
export type AccountMethod = 'card' | 'transfer';

/** The tables a sale writes: a completed sale changes every figure read from them. */
export const SALE_TABLES = ['sales', 'sale_items', 'sale_services', 'stock_batches', 'stock_movements', 'customers', 'products'];
const OPTION_TABLES = ['stores', 'payment_accounts', 'products', 'services'];

export interface AccountChoice {
  id: string;
  name: string;
  bankName: string | null;
  /** "name (bank)", or the name. */
  label: string;
}

export interface PaymentOptions {
  total: number;
  /** The store's methods in the dialog's order. */
  enabledMethods: PaymentMethod[];
  requirePaymentAccount: boolean;
  requireSaleNotes: boolean;
  accounts: Record<AccountMethod, AccountChoice[]>;
  /** This device's default per method, only while it is still valid. */
  defaultAccounts: Record<AccountMethod, string | null>;
  quickCashOptions: number[];
  loyaltyEnabled: boolean;
}

export interface PaymentSplit {
  method: SplitMethod;
  amount: number;
  accountId?: string | null;
}

/** What the cashier has chosen so far. */
export interface PaymentInput {
  paymentMethod: PaymentMethod;
  /** The cash field's text as typed. */
  amountTendered?: string;
  accountId?: string | null;
  splits?: PaymentSplit[];
  customerId?: string | null;
  notes?: string;
}

export interface PaymentRefusal {
  message: string;
  field?: string | null;
}

export interface PaymentCheck {
  valid: boolean;
  error: PaymentRefusal | null;
  total: number;
  amountPaid: number;
  changeDue: number;
  cashShortfall: number;
  paymentStatus: string;
  split: {
    totalSplitAmount: number;
    shortageAmount: number;
    changeDueAmount: number;
    isFullyCovered: boolean;
    maxAllowedCredit: number;
    creditOverAllocated: boolean;
  };
}

export interface ReceiptLine {
  id: string;
  name: string;
  quantity: number;
  unit_price: number;
  subtotal: number;
}

export interface SaleReceipt {
  id: string;
  date: string;
  cashier: string;
  items: ReceiptLine[];
  customer: { name: string; phone: string | null } | null;
  subtotal: number;
  tax: number;
  discount: number;
  total: number;
  paymentMethod: string;
  paymentSplits?: PaymentSplit[];
  amountPaid: number;
  change: number;
}

export interface CompletedSale {
  saleId: string;
  transactionNumber: string;
  /** The core had already recorded this request and answered its first answer again. */
  replayed: boolean;
  total: number;
  amountPaid: number;
  changeGiven: number;
  paymentStatus: string;
  pointsEarned: number;
  pointsRedeemed: number;
  receipt: SaleReceipt;
  cart: CartView;
  notices: Array<{ level: string; message: string }>;
}

export const getPaymentOptions = () => invoke<PaymentOptions>('pos.getPaymentOptions');
export const paymentOptionsKey = () => tableQueryKey('pos.getPaymentOptions', OPTION_TABLES);

export function usePaymentOptions(enabled: boolean) {
  return useQuery({ queryKey: paymentOptionsKey(), queryFn: getPaymentOptions, enabled, refetchOnMount: 'always' });
}

export const validatePayment = (input: PaymentInput) => invoke<PaymentCheck>('pos.validatePayment', { ...input });

/** The live figures of what is chosen; the last answer stays on screen while the next is asked for. */
export function usePaymentCheck(input: PaymentInput, enabled: boolean) {
  return useQuery({
    queryKey: tableQueryKey('pos.validatePayment', OPTION_TABLES, input),
    queryFn: () => validatePayment(input),
    enabled,
    placeholderData: keepPreviousData,
    meta: { silent: true },
  });
}

export const setDefaultPaymentAccount = (method: AccountMethod, accountId: string | null) =>
  invoke<{ defaultAccounts: Record<AccountMethod, string | null> }>('pos.setDefaultPaymentAccount', { method, accountId });

export const completeSale = (requestId: string, input: PaymentInput) =>
  invoke<CompletedSale>('pos.completeSale', { requestId, ...input });

/** A new id for one checkout attempt: a repeat of it is answered, never recorded twice. */
export function newRequestId(): string {
  const c = globalThis.crypto;
  if (typeof c?.randomUUID === 'function') return c.randomUUID();
  // randomUUID is missing outside secure contexts; the id only has to be unique.
  const bytes = c.getRandomValues(new Uint8Array(16));
  return Array.from(bytes, (b) => b.toString(16).padStart(2, '0')).join('');
}
