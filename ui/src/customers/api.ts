// The customer commands the screen calls, in the shapes the core answers
// (customers/README.md). The core ranks the search, sums what each customer
// spent, decides the tier and refuses bad payments; the screen renders.
import { useQuery } from '@tanstack/react-query';
import { invoke } from '../lib/bridge';
import { tableQueryKey } from '../lib/queryClient';

export const CUSTOMER_TABLES = [
  'customers', 'sales', 'returns', 'loyalty_tiers', 'loyalty_redemption_options', 'loyalty_transactions', 'customer_payments',
];

export interface CustomerRow {
  id: string;
  name: string;
  firstName: string;
  lastName: string;
  email: string;
  phone: string;
  address: string;
  joinDate: string;
  tier: string;
  points: number;
  totalSpent: number;
  lastVisit: string;
  visitCount: number;
  birthday: string | null;
  status: string;
  /** Absent for a user who may not see balances. */
  outstanding_balance?: number;
}

export interface CustomerList {
  customers: CustomerRow[];
  isFuzzyFallback: boolean;
}

export function useCustomers(term: string) {
  return useQuery({
    queryKey: tableQueryKey('customers.list', CUSTOMER_TABLES, { term }),
    queryFn: () => invoke<CustomerList>('customers.getCustomers', { term }),
    placeholderData: (previous) => previous,
    meta: { silent: true },
  });
}

export interface CustomerTransaction {
  id: string;
  transaction_number: string;
  customer_id: string;
  customer_name: string;
  total_amount: number;
  points_earned: number;
  transaction_date: string;
  item_count: number;
  item_names: string | null;
}

/** What the Activity tab asks for; with none of these set, the last `sinceDays` days. */
export interface ActivityQuery {
  customerId: string | null;
  term: string;
  from: string;
  to: string;
}

export const RECENT_ACTIVITY_DAYS = 30;

/** The recent window only while nothing narrows the list; any filter reads the whole history (or the range). */
export function activityArgs(q: ActivityQuery): Record<string, unknown> {
  const args: Record<string, unknown> = {};
  if (q.customerId) args.customerId = q.customerId;
  if (q.term.trim() !== '') args.term = q.term;
  if (q.from) args.from = q.from;
  if (q.to) args.to = q.to;
  return Object.keys(args).length === 0 ? { sinceDays: RECENT_ACTIVITY_DAYS } : args;
}

export function useCustomerTransactions(q: ActivityQuery) {
  const args = activityArgs(q);
  return useQuery({
    queryKey: tableQueryKey('customers.transactions', CUSTOMER_TABLES, args),
    queryFn: () => invoke<{ transactions: CustomerTransaction[] }>('customers.getCustomerTransactions', args),
    placeholderData: (previous) => previous,
  });
}

export interface TierShare {
  tier: string;
  color: string;
  count: number;
  percent: number;
}

export interface CustomerOverview {
  totalCustomers: number;
  loyaltyMembers: number;
  totalPoints: number;
  avgPointsPerMember: number;
  segmentation: TierShare[];
  engagement: { retentionRate: number; avgVisits: number; avgTransactionValue: number };
}

export function useCustomerOverview() {
  return useQuery({
    queryKey: tableQueryKey('customers.overview', CUSTOMER_TABLES),
    queryFn: () => invoke<CustomerOverview>('customers.getCustomerOverview', {}),
  });
}

export interface LoyaltyTier {
  id: string | null;
  name: string;
  min_spend: number;
  points_multiplier: number;
  benefits: string[];
  color: string | null;
}

export interface LoyaltyReward {
  id: string | null;
  label: string;
  points_cost: number;
  discount_value: number;
  description: string;
  icon_key: string;
}

export function useLoyaltyTiers() {
  return useQuery({
    queryKey: tableQueryKey('customers.loyaltyTiers', CUSTOMER_TABLES),
    queryFn: () => invoke<{ tiers: LoyaltyTier[]; shown: LoyaltyTier[]; usesDefaults: boolean }>('customers.getLoyaltyTiers', {}),
  });
}

export function useLoyaltyRewards(currencySymbol: string) {
  return useQuery({
    queryKey: tableQueryKey('customers.loyaltyRewards', CUSTOMER_TABLES, { currencySymbol }),
    queryFn: () =>
      invoke<{ options: LoyaltyReward[]; shown: LoyaltyReward[]; usesDefaults: boolean }>('customers.getLoyaltyRedemptionOptions', {
        currencySymbol,
      }),
  });
}

export interface LedgerEntry {
  points: number;
  type: string;
  created_at: string | null;
}

export function useLoyaltyLedger(customerId: string) {
  return useQuery({
    queryKey: tableQueryKey('customers.ledger', CUSTOMER_TABLES, { customerId }),
    queryFn: () =>
      invoke<{ entries: LedgerEntry[]; points: number; unexpiredPoints: number }>('customers.getCustomerLoyaltyLedger', {
        customerId,
      }),
  });
}

/** The six fields the edit form may change; the rest of the record keeps its stored values. */
export interface CustomerEdit {
  firstName: string;
  lastName: string;
  email: string;
  phone: string;
  address: string;
  dateOfBirth: string;
}

export const updateCustomer = (customerId: string, fields: CustomerEdit) =>
  invoke<{ success: boolean }>('customers.updateCustomer', { customerId, fields });

export const recordCustomerPayment = (args: { customerId: string; amount: number; method: string; notes: string }) =>
  invoke<{ balance: number }>('customers.recordCustomerPayment', args);
