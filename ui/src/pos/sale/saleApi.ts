// The sale screen's commands: the cart of this device, held sales, the
// customer picker's list and the product groups. Every cart command answers
// the whole cart as the core computed it, so each answer simply replaces the
// cached cart; the page adds no figure of its own.
import { useQuery, useQueryClient, type QueryClient } from '@tanstack/react-query';
import { invoke } from '../../lib/bridge';
import { notify, notifyError } from '../../lib/notices';
import { tableQueryKey } from '../../lib/queryClient';
import type { SaleProduct } from '../../shared/productSearch/productSearchApi';

export interface CartLine {
  id: string;
  name: string;
  display_name: string;
  generic_name?: string;
  strength?: string;
  unit_price: number;
  original_unit_price: number;
  quantity: number;
  subtotal: number;
  stock: number | null;
  item_type?: string;
  product_id?: string;
  is_spot_sourced?: boolean;
  sourcing_cost?: number;
  available: boolean;
  short_by: number;
}

export interface CartNotice {
  level: 'success' | 'warning' | 'info' | 'error';
  message: string;
  action?: 'undo';
}

export interface RedeemedOption {
  id: string;
  label: string;
  pointsCost: number;
  discountValue: number;
}

export interface CartView {
  cart: CartLine[];
  discount: number;
  discountType: 'fixed' | 'percentage';
  redeemedOption: RedeemedOption | null;
  isResellerSale: boolean;
  markupType: 'reseller' | 'store' | null;
  subtotal: number;
  discountAmount: number;
  calculatedDiscount: number;
  tax: number;
  total: number;
  vatPercentage: number;
  offers: { resellerSale: boolean; rewards: boolean; stockLevels: boolean; saleWithoutStock: boolean };
  notices?: CartNotice[];
  customerId?: string | null;
}

export interface HeldLine {
  id: string;
  name: string;
  quantity: number;
  unit_price: number;
  subtotal: number;
  item_type?: string;
  is_spot_sourced?: boolean;
}

export interface HeldTransaction {
  id: string;
  customer_id: string | null;
  customer_name: string;
  total_amount: number;
  created_at: string | null;
  items: HeldLine[];
  item_count: number;
  subtotal: number;
}

export interface Customer {
  id: string;
  first_name: string;
  last_name: string;
  phone: string;
  loyalty_points: number;
  outstanding_balance: number;
}

export interface RewardOption {
  id: string;
  label: string;
  points_cost: number;
  discount_value: number;
  enabled: boolean;
  hint: string | null;
}

export interface RewardChoices {
  customerId: string;
  firstName: string;
  points: number;
  options: RewardOption[];
}

export const cartKey = tableQueryKey('pos.getCart', ['products', 'stock_batches', 'services', 'stores']);
export const heldCountKey = tableQueryKey('pos.getHeldTransactionCount', ['held_transactions']);
export const heldListKey = tableQueryKey('pos.getHeldTransactions', ['held_transactions']);
export const customersKey = (term: string) => tableQueryKey('customers.searchCustomers', ['customers'], { term });

export function useCart() {
  return useQuery({ queryKey: cartKey, queryFn: () => invoke<CartView>('pos.getCart') });
}

export function useHeldCount() {
  return useQuery({
    queryKey: heldCountKey,
    queryFn: () => invoke<{ count: number }>('pos.getHeldTransactionCount').then((answer) => answer.count),
  });
}

export function useHeldTransactions(enabled: boolean) {
  return useQuery({
    queryKey: heldListKey,
    queryFn: () => invoke<HeldTransaction[]>('pos.getHeldTransactions'),
    enabled,
    // The dialog reads the list anew each time it opens.
    staleTime: 0,
  });
}

export function useCustomers(term: string, enabled: boolean) {
  return useQuery({
    queryKey: customersKey(term),
    queryFn: () => invoke<{ customers: Customer[] }>('customers.searchCustomers', { term }).then((a) => a.customers),
    enabled,
  });
}

export function useSuggestions(cartProductIds: string[]) {
  return useQuery({
    queryKey: tableQueryKey('pos.getSuggestions', ['products', 'stock_batches'], { cartProductIds }),
    queryFn: () => invoke<{ results: SaleProduct[] }>('pos.getSuggestions', { cartProductIds }).then((a) => a.results),
  });
}

export interface ProductGroups {
  suggestion: string[];
  recent: string[];
  common: string[];
  groups: Record<string, 'suggestion' | 'recent' | 'common' | 'standard'>;
}

export function useProductGroups(cartProductIds: string[], productIds: string[]) {
  return useQuery({
    queryKey: tableQueryKey('pos.getProductGroups', ['products', 'sales', 'sale_items'], { cartProductIds, productIds }),
    queryFn: () => invoke<ProductGroups>('pos.getProductGroups', { cartProductIds, productIds }),
  });
}

export interface Category {
  id: string;
  name: string;
  display_name?: string;
}

export function useCategories() {
  return useQuery({
    queryKey: tableQueryKey('inventory.getCategoryList', ['categories']),
    queryFn: () => invoke<{ rows: Category[] }>('inventory.getCategoryList').then((answer) => answer.rows),
  });
}

const NOTICE_KIND = { success: 'success', warning: 'warning', info: 'info', error: 'error' } as const;

/** Shows the notices a cart answer carries (the panel offers the removal's "Undo" itself). */
export function showCartNotices(view: CartView): void {
  for (const notice of view.notices ?? []) notify({ kind: NOTICE_KIND[notice.level] ?? 'info', message: notice.message });
}

/**
 * Sends one cart command; its answer becomes the cached cart and its notices
 * are shown. A refusal is shown as the core worded it and changes nothing.
 */
export async function sendCart(
  client: QueryClient,
  command: string,
  args: Record<string, unknown> = {},
): Promise<CartView | null> {
  try {
    const view = await invoke<CartView>(command, args);
    client.setQueryData(cartKey, view);
    showCartNotices(view);
    return view;
  } catch (reason) {
    notifyError(reason);
    return null;
  }
}

export function useSendCart() {
  const client = useQueryClient();
  return (command: string, args: Record<string, unknown> = {}) => sendCart(client, command, args);
}
