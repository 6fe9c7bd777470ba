// The purchasing commands the order screens call, in the shapes the core
// answers (procurement/README.md). The core decides every total, status
// label, permission and refusal; the screens render those answers and send
// what the user typed.
import { keepPreviousData, useQuery } from '@tanstack/react-query';
import { invoke } from '../../lib/bridge';
import { tableQueryKey } from '../../lib/queryClient';

/** Every table an order's figures are read from; a change to any of them redraws the screens. */
export const ORDER_TABLES = ['purchase_orders', 'purchase_order_items', 'suppliers', 'products', 'stock_batches', 'stock_movements'];

export type StatusFilter = 'all' | 'pending' | 'sent' | 'partially_received' | 'received' | 'missing_expiry';

/** The list's chips, in the order they are drawn. */
export const STATUS_CHIPS: ReadonlyArray<{ value: StatusFilter; label: string }> = [
  { value: 'all', label: 'All Orders' },
  { value: 'pending', label: 'Drafts' },
  { value: 'sent', label: 'Sent' },
  { value: 'partially_received', label: 'Partial' },
  { value: 'received', label: 'Received' },
  { value: 'missing_expiry', label: 'Missing Expiry' },
];

/** What the signed-in user may do with one order, as the core worked it out. */
export interface OrderActions {
  edit: boolean;
  delete: boolean;
  markSent: boolean;
  receive: boolean;
  receiveLabel: 'Receive Goods' | 'Receive Balance' | null;
}

export interface OrderRow {
  id: string;
  orderNumber: string;
  supplier_id: string | null;
  vendor_name: string;
  ordered_by_name: string | null;
  order_date: string | null;
  created_at: string | null;
  status: string;
  statusLabel: string;
  type: string;
  typeLabel: string;
  payment_status: string;
  paymentStatusLabel: string;
  amount_paid: number;
  due_date: string | null;
  total_amount: number;
  notes: string | null;
  has_missing_expiry: number;
  actions: OrderActions;
}

export interface OrderItem {
  id: string;
  product_id: string;
  product_name: string;
  display_name: string;
  bulk_quantity: number;
  quantity_received: number | null;
  units_per_bulk: number;
  unit_cost: number;
  subtotal: number;
  selling_price: number | null;
  cost_price_override: number | null;
  lot_number: string | null;
  expiry_date: string | null;
  base_unit: string | null;
  bulk_unit: string | null;
  product_units_per_bulk: number | null;
  current_selling_price: number | null;
  category_name: string | null;
  average_cost: number | null;
  last_bought_price: number | null;
  outstanding: number;
}

export interface OrderDetail extends OrderRow {
  items: OrderItem[];
}

export interface OrderListQuery {
  status: StatusFilter;
  search: string;
  offset: number;
  limit: number;
}

export interface OrderListPage {
  rows: OrderRow[];
  total: number;
  offset: number;
  limit: number;
}

export const getPurchaseOrders = (q: OrderListQuery) => invoke<OrderListPage>('procurement.getPurchaseOrders', { ...q });

export function useOrderList(q: OrderListQuery) {
  return useQuery({
    queryKey: tableQueryKey('procurement.getPurchaseOrders', ORDER_TABLES, q),
    queryFn: () => getPurchaseOrders(q),
    placeholderData: keepPreviousData,
  });
}

export const getPurchaseOrderById = (orderId: string) =>
  invoke<{ order: OrderDetail | null }>('procurement.getPurchaseOrderById', { orderId });

export function useOrder(orderId: string | null) {
  return useQuery({
    queryKey: tableQueryKey('procurement.getPurchaseOrderById', ORDER_TABLES, orderId),
    queryFn: () => getPurchaseOrderById(orderId ?? ''),
    enabled: orderId !== null && orderId !== '',
  });
}

export interface Supplier {
  id: string;
  name: string;
}

export function useSuppliersForOrder() {
  return useQuery({
    queryKey: tableQueryKey('procurement.getActiveSuppliersForPO', ['suppliers']),
    queryFn: () => invoke<{ rows: Supplier[] }>('procurement.getActiveSuppliersForPO'),
  });
}

/** A product as the order form offers it: the catalogue row plus its figures for buying. */
export interface OrderProduct {
  id: string;
  display_name: string;
  base_unit: string | null;
  bulk_unit: string | null;
  units_per_bulk: number | null;
  selling_price: number | null;
  cost_offered: number | null;
  stock_quantity: number | null;
  [key: string]: unknown;
}

export function useProductsForOrder() {
  return useQuery({
    queryKey: tableQueryKey('procurement.getActiveProductsForPO', ['products', 'stock_batches']),
    queryFn: () => invoke<{ rows: OrderProduct[] }>('procurement.getActiveProductsForPO'),
  });
}

// ---------------------------------------------------------------- saving

export type OrderType = 'standard' | 'immediate';
export type PaymentStatus = 'unpaid' | 'partial' | 'paid';

export interface LineInput {
  productId: string;
  bulkQuantity: number;
  unitCost: number;
  unitsPerBulk?: number;
  sellingPrice?: number;
  costPriceOverride?: number;
  lotNumber?: string;
  expiryDate?: string;
  reprice?: boolean;
}

export interface OrderInput {
  supplierId: string | null;
  notes?: string;
  lines: LineInput[];
  paymentStatus?: PaymentStatus;
  amountPaid?: number;
  dueDate?: string;
}

export interface Totals {
  lines: Array<{ baseUnitCost: number; lineTotal: number; baseUnits: number }>;
  total: number;
  totalBaseUnits: number;
  amountPaid: number;
}

export const computeOrderTotals = (args: { type: OrderType; lines: LineInput[]; paymentStatus?: PaymentStatus; amountPaid?: number }) =>
  invoke<Totals>('procurement.computeOrderTotals', { ...args });

export const createPurchaseOrder = (order: OrderInput & { type: OrderType }) =>
  invoke<{ orderId: string; orderNumber: string; sellingPricesUpdated: number }>('procurement.createPurchaseOrder', { ...order });

export const createAndReceivePurchaseOrder = (order: OrderInput) =>
  invoke<{ orderId: string; orderNumber: string; status: string; unitsSettled: number; sellingPricesUpdated: number }>(
    'procurement.createAndReceivePurchaseOrder',
    { ...order },
  );

export const updatePurchaseOrder = (orderId: string, order: OrderInput) =>
  invoke<{ success: true; sellingPricesUpdated: number }>('procurement.updatePurchaseOrder', { orderId, ...order });

export const markOrderSent = (orderId: string) =>
  invoke<{ success: true }>('procurement.updatePurchaseOrderStatus', { orderId, status: 'sent' });

export const deletePurchaseOrder = (orderId: string) => invoke<{ success: true }>('procurement.deletePurchaseOrder', { orderId });

// ---------------------------------------------------------------- receiving

export interface ReceiptLine {
  itemId: string;
  quantityReceived: number;
  costPrice?: number;
  sellingPrice?: number;
  lotNumber?: string;
  expiryDate?: string;
}

export type ReceiptResult = 'not_found' | 'already_received' | 'nothing_received' | 'partially_received' | 'received';

export interface ReceiptAnswer {
  result: ReceiptResult;
  unitsReceived: number;
  unitsSettled: number;
  sellingPricesUpdated: number;
}

export const receivePurchaseOrder = (orderId: string, lines: ReceiptLine[]) =>
  invoke<ReceiptAnswer>('procurement.receivePurchaseOrder', { orderId, lines });

export interface OwedNotice {
  rows: Array<{ productId: string; name: string; owed: number | null; received: number | null; text: string }>;
  closing: string | null;
}

export function useOwedNotice(lines: Array<{ productId: string; bulkQuantity: number }>) {
  const asked = lines.filter((l) => Number.isInteger(l.bulkQuantity) && l.bulkQuantity > 0);
  return useQuery({
    queryKey: tableQueryKey('procurement.previewOwedSettlement', ['stock_movements', 'products'], asked),
    queryFn: () => invoke<OwedNotice>('procurement.previewOwedSettlement', { lines: asked }),
    enabled: asked.length > 0,
    placeholderData: keepPreviousData,
  });
}

export interface DroppedReceiptSignal {
  conflictIds: string[];
  lineCount: number;
  detectedAt: string;
}

export function useDroppedReceiptSignal(orderId: string) {
  return useQuery({
    queryKey: tableQueryKey('procurement.getDroppedReceiptSignal', ['_sync_conflicts', 'purchase_order_items'], orderId),
    queryFn: () => invoke<{ signal: DroppedReceiptSignal | null }>('procurement.getDroppedReceiptSignal', { orderId }),
  });
}

export const dismissDroppedReceiptSignal = (conflictIds: string[]) =>
  invoke<{ dismissed: number }>('procurement.dismissDroppedReceiptSignal', { conflictIds });
