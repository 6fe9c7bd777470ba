// pos.searchProducts and pos.lookupCode: the core ranks and pages the
// catalogue; the page only shows what it answers.
import { keepPreviousData, useQuery } from '@tanstack/react-query';
import { invoke } from '../../lib/bridge';
import { tableQueryKey } from '../../lib/queryClient';

/** A product as the sale screen lists it. */
export interface SaleProduct {
  id: string;
  name: string;
  generic_name: string;
  strength: string;
  unit_price: number;
  stock: number;
  reorder_level: number;
  cost_price: number;
  barcode: string;
  batch_number: string;
  category_id: string;
  category_name: string;
  /** The name in the store's display case. */
  display_name?: string;
  stock_level?: 'out' | 'low' | 'in';
  /** The stock badge this user may read; null when the store hides stock. */
  stock_label?: string | null;
}

export interface ProductSearchPage {
  results: SaleProduct[];
  total: number;
  isFuzzyFallback: boolean;
}

export interface ProductSearchArgs {
  term: string;
  categoryId?: string | null;
  offset?: number;
  limit?: number;
}

const PRODUCT_TABLES = ['products', 'stock_batches', 'categories'] as const;

export const searchProducts = (args: ProductSearchArgs) =>
  invoke<ProductSearchPage>('pos.searchProducts', { ...args, categoryId: args.categoryId ?? null });

export const lookupCode = (code: string) => invoke<{ product: SaleProduct | null }>('pos.lookupCode', { code });

export const productSearchKey = (args: ProductSearchArgs) => tableQueryKey('pos.searchProducts', PRODUCT_TABLES, args);

/** One page of the ranking; the previous page stays on screen while the next is asked for. */
export function useProductSearch(args: ProductSearchArgs, enabled = true) {
  return useQuery({
    queryKey: productSearchKey(args),
    queryFn: () => searchProducts(args),
    enabled,
    placeholderData: keepPreviousData,
  });
}
