// The customer commands the screen calls, in the shapes the core answers
// (customers/README.md). The core ranks the search, sums what each customer
// spent, decides the tier and refuses bad payments; the screen renders.
import { useQuery } from '@tanstack/react-query';
import { invoke } from '../lib/bridge';
import { tableQueryKey } from '../lib/queryClient';

export const CUSTOMER_TABLES = ['customers', 'sales', 'returns', 'loyalty_tiers', 'customer_payments'];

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

export function useCustomerTransactions(customerId: string | null) {
  return useQuery({
    queryKey: tableQueryKey('customers.transactions', CUSTOMER_TABLES, { customerId }),
    queryFn: () =>
      invoke<{ transactions: CustomerTransaction[] }>(
        'customers.getCustomerTransactions',
        customerId ? { customerId } : { sinceDays: 30 },
      ),
  });
}

export const recordCustomerPayment = (args: { customerId: string; amount: number; method: string; notes: string }) =>
  invoke<{ balance: number }>('customers.recordCustomerPayment', args);
