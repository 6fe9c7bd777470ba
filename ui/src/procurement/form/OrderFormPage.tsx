// The new-order (/procurement/new) and edit-order (/procurement/edit?id=)
// screens: the order's details, then its lines picked with the shared
// product search box. Every figure (line totals, the order total, what an
// initial payment may be) is the core's `computeOrderTotals`, the same
// arithmetic the save uses; a refusal is shown beside the field it names.
import { useQuery, useQueryClient } from '@tanstack/react-query';
import { useEffect, useId, useMemo, useState, type ReactNode } from 'react';
import { useNavigate, useSearchParams } from 'react-router-dom';
import { toBridgeError, type BridgeError } from '../../lib/errors';
import { notify } from '../../lib/notices';
import { invalidateTables } from '../../lib/queryClient';
import { ConfirmDialog } from '../../shared/dialog/ConfirmDialog';
import { FieldErrorText, fieldErrorProps } from '../../shared/forms/fieldErrors';
import { ProductCombobox } from '../../shared/productSearch/ProductCombobox';
import { useStore } from '../../shared/session/storeContext';
import {
  ORDER_TABLES,
  computeOrderTotals,
  createAndReceivePurchaseOrder,
  createPurchaseOrder,
  updatePurchaseOrder,
  useOrder,
  useOwedNotice,
  useProductsForOrder,
  useSuppliersForOrder,
  type LineInput,
  type OrderDetail,
  type OrderInput,
  type OrderProduct,
  type OrderType,
  type PaymentStatus,
  type Totals,
} from '../api/procurement';
import { money, typedNumber } from '../format';
import { OwedNotice } from '../receive/OwedNotice';
import { nameList } from '../receive/ReceiveDialog';

export const SELF_PURCHASE = '__self__';

/** One line as typed: numbers stay text until they go to the core. */
export interface DraftLine {
  key: string;
  productId: string;
  name: string;
  bulkUnit: string;
  unitsPerBulk: number;
  stock: number | null;
  currentCost: number | null;
  /** The selling price the line started from: a line left at it does not reprice the product. */
  startPrice: number | null;
  quantity: string;
  unitCost: string;
  newCost: string;
  sellingPrice: string;
  lot: string;
  expiry: string;
}

/** The order input the core takes, from what was typed. */
export function orderLines(type: OrderType, lines: DraftLine[]): LineInput[] {
  return lines.map((l) => {
    const line: LineInput = { productId: l.productId, bulkQuantity: typedNumber(l.quantity) ?? 0, unitCost: 0, unitsPerBulk: l.unitsPerBulk };
    if (type === 'standard') {
      line.unitCost = typedNumber(l.unitCost) ?? 0;
      return line;
    }
    // An immediate line without a typed cost keeps buying at the product's current cost.
    line.unitCost = (l.currentCost ?? 0) * l.unitsPerBulk;
    const override = typedNumber(l.newCost);
    if (override !== undefined) line.costPriceOverride = override;
    const selling = typedNumber(l.sellingPrice);
    if (selling !== undefined) line.sellingPrice = selling;
    line.reprice = selling !== undefined && selling !== l.startPrice;
    if (l.lot.trim() !== '') line.lotNumber = l.lot.trim();
    if (l.expiry !== '') line.expiryDate = l.expiry;
    return line;
  });
}

/** Line fields the core names in a refusal; the rest belong to the order. */
const LINE_FIELDS = ['bulkQuantity', 'unitCost', 'unitsPerBulk', 'costPriceOverride', 'sellingPrice', 'expiryDate', 'lotNumber', 'productId'];

/**
 * The line a refusal belongs to: the core names the field but not the line,
 * so each line's figures are asked on their own and the first one refused
 * for the same field is it. Fields the totals do not check stay on the order.
 */
async function lineOfRefusal(type: OrderType, lines: LineInput[], error: BridgeError): Promise<number | null> {
  for (let i = 0; i < lines.length; i++) {
    try {
      await computeOrderTotals({ type, lines: [lines[i]!] });
    } catch (reason) {
      if (toBridgeError(reason).field === error.field) return i;
    }
  }
  return null;
}

let nextKey = 1;

function lineFromProduct(product: OrderProduct, type: OrderType): DraftLine {
  return {
    key: `l${nextKey++}`,
    productId: product.id,
    name: product.display_name,
    bulkUnit: product.bulk_unit || product.base_unit || 'Unit',
    unitsPerBulk: product.units_per_bulk ?? 1,
    stock: product.stock_quantity,
    currentCost: product.cost_offered,
    startPrice: product.selling_price,
    quantity: '1',
    unitCost: type === 'standard' && product.cost_offered !== null ? String(product.cost_offered * (product.units_per_bulk ?? 1)) : '',
    newCost: '',
    sellingPrice: type === 'immediate' && product.selling_price !== null ? String(product.selling_price) : '',
    lot: '',
    expiry: '',
  };
}

function linesFromOrder(order: OrderDetail): DraftLine[] {
  return order.items.map((item) => ({
    key: `l${nextKey++}`,
    productId: item.product_id,
    name: item.display_name,
    bulkUnit: item.bulk_unit || item.base_unit || 'Unit',
    unitsPerBulk: item.units_per_bulk,
    stock: null,
    currentCost: item.average_cost,
    startPrice: item.current_selling_price,
    quantity: String(item.bulk_quantity),
    unitCost: String(item.unit_cost),
    newCost: item.cost_price_override !== null ? String(item.cost_price_override) : '',
    sellingPrice: item.current_selling_price !== null ? String(item.current_selling_price) : '',
    lot: item.lot_number ?? '',
    expiry: item.expiry_date ?? '',
  }));
}

export function NewOrderPage() {
  const [params] = useSearchParams();
  return <OrderForm existing={null} preselectedSupplier={params.get('supplierId')} />;
}

export function EditOrderPage() {
  const [params] = useSearchParams();
  const id = params.get('id');
  const query = useOrder(id);
  const navigate = useNavigate();
  const missing = query.data !== undefined && query.data.order === null;
  useEffect(() => {
    if (missing) {
      notify({ kind: 'error', message: 'Purchase order not found' });
      navigate('/procurement', { replace: true });
    }
  }, [missing, navigate]);
  if (id === null || id === '') return <p role="alert">Purchase order ID is missing</p>;
  if (query.isError) return <p role="alert">Couldn't load this purchase order</p>;
  if (query.data?.order == null) return <p aria-busy="true">Loading…</p>;
  return <OrderForm existing={query.data.order} preselectedSupplier={null} />;
}

function OrderForm({ existing, preselectedSupplier }: { existing: OrderDetail | null; preselectedSupplier: string | null }) {
  const navigate = useNavigate();
  const client = useQueryClient();
  const { currency } = useStore();
  const suppliers = useSuppliersForOrder();
  const products = useProductsForOrder();
  const ids = { type: useId(), vendor: useId(), payment: useId(), due: useId(), paid: useId(), notes: useId(), search: useId(), title: useId() };

  const [type, setType] = useState<OrderType>((existing?.type as OrderType | undefined) ?? 'immediate');
  const [supplierId, setSupplierId] = useState(existing?.supplier_id ?? preselectedSupplier ?? SELF_PURCHASE);
  // The payment status follows the type until the user picks one.
  const [pickedPayment, setPickedPayment] = useState<PaymentStatus | null>((existing?.payment_status as PaymentStatus | undefined) ?? null);
  const paymentStatus: PaymentStatus = pickedPayment ?? (type === 'immediate' ? 'paid' : 'unpaid');
  const [amountPaid, setAmountPaid] = useState(existing && existing.payment_status === 'partial' ? String(existing.amount_paid) : '');
  const [dueDate, setDueDate] = useState(existing?.due_date ?? '');
  const [notes, setNotes] = useState(existing?.notes ?? '');
  const [lines, setLines] = useState<DraftLine[]>(() => (existing ? linesFromOrder(existing) : []));
  const [term, setTerm] = useState('');
  const [saving, setSaving] = useState(false);
  const [confirming, setConfirming] = useState(false);
  const [discarding, setDiscarding] = useState(false);
  const [orderErrors, setOrderErrors] = useState<Record<string, string>>({});
  const [lineErrors, setLineErrors] = useState<Record<string, Record<string, string>>>({});

  const input = useMemo(() => orderLines(type, lines), [type, lines]);
  const paid = typedNumber(amountPaid);
  const totals = useQuery({
    queryKey: ['procurement.computeOrderTotals', type, input, paymentStatus, paid],
    queryFn: () => computeOrderTotals({ type, lines: input, paymentStatus, ...(paid !== undefined ? { amountPaid: paid } : {}) }),
    placeholderData: (previous: Totals | undefined) => previous,
    retry: false,
  });
  const owed = useOwedNotice(type === 'immediate' ? input.map((l) => ({ productId: l.productId, bulkQuantity: l.bulkQuantity })) : []);

  const clearErrors = () => {
    setOrderErrors({});
    setLineErrors({});
  };
  const editLine = (key: string, field: keyof DraftLine, value: string) => {
    clearErrors();
    setLines((current) => current.map((l) => (l.key === key ? { ...l, [field]: value } : l)));
  };
  const addProduct = (productId: string) => {
    const product = products.data?.rows.find((p) => p.id === productId);
    if (product === undefined) return;
    clearErrors();
    setLines((current) => [...current, lineFromProduct(product, type)]);
    setTerm('');
  };
  const removeLine = (line: DraftLine) => {
    setLines((current) => current.filter((l) => l.key !== line.key));
    notify({ kind: 'info', message: `${line.name} removed` });
  };

  const order = (): OrderInput => ({
    supplierId: supplierId === SELF_PURCHASE ? SELF_PURCHASE : supplierId,
    lines: input,
    paymentStatus,
    ...(notes.trim() !== '' ? { notes: notes.trim() } : {}),
    ...(paymentStatus === 'partial' && paid !== undefined ? { amountPaid: paid } : {}),
    ...(dueDate !== '' ? { dueDate } : {}),
  });

  const save = async (mode: 'draft' | 'receive') => {
    setSaving(true);
    clearErrors();
    const failure = existing ? "Couldn't save the changes to this order" : mode === 'receive' ? "Couldn't save this purchase" : "Couldn't save the draft";
    try {
      let orderId: string;
      if (existing) {
        await updatePurchaseOrder(existing.id, order());
        orderId = existing.id;
        notify({ kind: 'success', message: 'Purchase Order updated successfully' });
      } else if (mode === 'receive') {
        orderId = (await createAndReceivePurchaseOrder(order())).orderId;
        notify({ kind: 'success', title: 'Purchase received', message: 'Stock has been added to inventory.' });
      } else {
        orderId = (await createPurchaseOrder({ ...order(), type })).orderId;
        notify({
          kind: 'success',
          title: 'Purchase order saved as draft',
          message:
            type === 'immediate'
              ? 'Pick up where you left off any time, receive it whenever you\'re ready.'
              : 'Remember to mark it as sent once it\'s on its way to the vendor.',
        });
      }
      await invalidateTables(client, ORDER_TABLES);
      setLines([]);
      navigate(`/procurement?selected=${encodeURIComponent(orderId)}`);
    } catch (reason) {
      const error = toBridgeError(reason);
      setConfirming(false);
      if (error.field !== undefined && LINE_FIELDS.includes(error.field)) {
        const at = await lineOfRefusal(type, input, error);
        if (at !== null) setLineErrors({ [lines[at]!.key]: { [error.field]: error.message } });
        else setOrderErrors({ lines: error.message });
      } else if (error.field !== undefined) {
        setOrderErrors({ [error.field]: error.message });
      } else {
        notify({ kind: 'error', title: failure, message: error.message });
      }
    } finally {
      setSaving(false);
    }
  };

  const immediate = type === 'immediate';
  const noLines = lines.length === 0;
  const lineError = (key: string, field: string) => lineErrors[key]?.[field];
  const total = totals.data?.total;

  return (
    <div className="po-page">
      <h1 id={ids.title} className="po-title">
        {existing ? 'Edit Purchase Order' : 'Create Purchase Order'}
      </h1>
      <p>{existing ? 'Modify draft or sent purchase order' : `Draft · ${lines.length} item(s)`}</p>
      <form
        className="po-form"
        aria-labelledby={ids.title}
        noValidate
        onSubmit={(e) => {
          e.preventDefault();
          if (existing || !immediate) void save('draft');
          else setConfirming(true);
        }}
      >
        <fieldset className="po-details">
          <legend>Order Details</legend>
          <div className="po-field">
            <label htmlFor={ids.type}>Order Type</label>
            <select
              id={ids.type}
              value={type}
              disabled={existing !== null}
              aria-describedby={`${ids.type}-h`}
              onChange={(e) => setType(e.target.value as OrderType)}
            >
              <option value="immediate">Immediate Purchase</option>
              <option value="standard">Purchase Order</option>
            </select>
            <p id={`${ids.type}-h`} className="po-hint">
              {existing
                ? 'Start a new PO to change type'
                : immediate
                  ? 'Adds stock and updates selling prices store-wide as soon as you save.'
                  : 'Records the order only. Stock and pricing are entered later, when you receive it.'}
            </p>
          </div>
          <div className="po-field">
            <label htmlFor={ids.vendor}>Select Vendor</label>
            <select
              id={ids.vendor}
              value={supplierId}
              onChange={(e) => {
                clearErrors();
                setSupplierId(e.target.value);
              }}
              {...fieldErrorProps(`${ids.vendor}-e`, orderErrors.supplierId)}
            >
              <option value={SELF_PURCHASE}>Self / Walk-in Purchase</option>
              {(suppliers.data?.rows ?? []).map((s) => (
                <option key={s.id} value={s.id}>
                  {s.name}
                </option>
              ))}
            </select>
            <FieldErrorText id={`${ids.vendor}-e`} message={orderErrors.supplierId} />
          </div>
          <div className="po-field">
            <label htmlFor={ids.payment}>Payment Status</label>
            <select id={ids.payment} value={paymentStatus} onChange={(e) => setPickedPayment(e.target.value as PaymentStatus)}>
              <option value="unpaid">Unpaid</option>
              <option value="partial">Partial payment</option>
              <option value="paid">Fully paid</option>
            </select>
          </div>
          {paymentStatus === 'partial' && (
            <div className="po-field">
              <label htmlFor={ids.paid}>Amount Paid (Initial Payment)</label>
              <input
                id={ids.paid}
                type="number"
                min={0}
                step="any"
                value={amountPaid}
                onChange={(e) => {
                  clearErrors();
                  setAmountPaid(e.target.value);
                }}
                {...fieldErrorProps(`${ids.paid}-e`, orderErrors.amountPaid, `${ids.paid}-h`)}
              />
              <p id={`${ids.paid}-h`} className="po-hint">
                Max {money(total ?? 0, currency)} — the order total.
                {paid !== undefined && total !== undefined && paid > total && ` Above the order total — this will be capped at ${money(total, currency)}`}
              </p>
              <FieldErrorText id={`${ids.paid}-e`} message={orderErrors.amountPaid} />
            </div>
          )}
          <div className="po-field">
            <label htmlFor={ids.due}>Due Date (Optional)</label>
            <input
              id={ids.due}
              type="date"
              value={dueDate}
              onChange={(e) => {
                clearErrors();
                setDueDate(e.target.value);
              }}
              {...fieldErrorProps(`${ids.due}-e`, orderErrors.dueDate)}
            />
            <FieldErrorText id={`${ids.due}-e`} message={orderErrors.dueDate} />
          </div>
          <div className="po-field">
            <label htmlFor={ids.notes}>Internal Notes</label>
            <textarea id={ids.notes} value={notes} onChange={(e) => setNotes(e.target.value)} />
          </div>
        </fieldset>

        <fieldset className="po-items">
          <legend>Items</legend>
          <ProductCombobox
            label="Search item by name, SKU or barcode"
            placeholder="Search item by name, SKU or barcode"
            term={term}
            onTermChange={setTerm}
            onSelect={(p) => addProduct(p.id)}
          />
          <FieldErrorText id={`${ids.search}-e`} message={orderErrors.lines} />
          {!noLines && (
            <table className="po-table po-line-table" aria-label="Order lines">
              <thead>
                <tr>
                  <th scope="col">Product</th>
                  {immediate && <th scope="col">Stock</th>}
                  {immediate && <th scope="col">Current Cost</th>}
                  <th scope="col">{immediate ? 'Received' : 'Quantity'}</th>
                  <th scope="col">{immediate ? 'New Cost' : 'Unit Cost'}</th>
                  {immediate && <th scope="col">Sell Price</th>}
                  {immediate && <th scope="col">Lot/Batch</th>}
                  {immediate && <th scope="col">Expiry</th>}
                  <th scope="col" className="po-num">
                    {immediate ? 'Total' : 'Subtotal'}
                  </th>
                  <th scope="col">
                    <span className="po-visually-hidden">Remove</span>
                  </th>
                </tr>
              </thead>
              <tbody>
                {lines.map((line, i) => (
                  <LineRow
                    key={line.key}
                    line={line}
                    immediate={immediate}
                    currency={currency}
                    lineTotal={totals.isError ? undefined : totals.data?.lines[i]?.lineTotal}
                    errorFor={(field) => lineError(line.key, field)}
                    onEdit={(field, value) => editLine(line.key, field, value)}
                    onRemove={() => removeLine(line)}
                  />
                ))}
              </tbody>
            </table>
          )}
          {totals.isError && !noLines && (
            <p className="field-error" role="alert">
              {toBridgeError(totals.error).message}
            </p>
          )}
          <p className="po-total" aria-live="polite">
            <span>Estimated total</span> <strong>{money(totals.isError ? undefined : (total ?? 0), currency)}</strong>
          </p>
        </fieldset>
        {immediate && <OwedNotice notice={owed.data} />}
        <div className="po-actions">
          <button type="button" className="btn" onClick={() => (noLines ? navigate('/procurement') : setDiscarding(true))}>
            Cancel
          </button>
          {existing ? (
            <button type="submit" className="btn btn-primary" disabled={saving || noLines}>
              {saving ? 'Saving...' : 'Save Purchase Order'}
            </button>
          ) : (
            <>
              <button
                type={immediate ? 'button' : 'submit'}
                className={immediate ? 'btn' : 'btn btn-primary'}
                disabled={saving || noLines}
                onClick={immediate ? () => void save('draft') : undefined}
              >
                {saving ? 'Saving...' : 'Save as Draft'}
              </button>
              {immediate && (
                <button type="submit" className="btn btn-primary" disabled={saving || noLines}>
                  {saving ? 'Saving...' : 'Receive & Save'}
                </button>
              )}
            </>
          )}
        </div>
      </form>
      <ConfirmDialog
        open={confirming}
        title="Receive this purchase now?"
        description={<ReceiveConfirmation lines={lines} input={input} totals={totals.data} currency={currency} owed={<OwedNotice notice={owed.data} />} />}
        confirmLabel={receiveButtonLabel(priceWarnings(lines, input, totals.data))}
        cancelLabel={hasWarnings(priceWarnings(lines, input, totals.data)) ? 'Go Back & Edit Prices' : 'Go Back'}
        busy={saving}
        onCancel={() => setConfirming(false)}
        onConfirm={() => void save('receive')}
      />
      <ConfirmDialog
        open={discarding}
        title="Discard changes?"
        description={lines.length === 1 ? 'The item you added to this order will be lost.' : `The ${lines.length} items you added to this order will be lost.`}
        confirmLabel="Discard"
        cancelLabel="Keep Editing"
        destructive
        onCancel={() => setDiscarding(false)}
        onConfirm={() => navigate('/procurement')}
      />
    </div>
  );
}

/** "<n> unit(s) of <product>" or "<n> units across <k> products", with the core's total. */
export function receiveSummary(lines: DraftLine[], totals: Totals | undefined, currency: string): string {
  const units = totals?.totalBaseUnits ?? 0;
  const what = lines.length === 1 ? `${units} unit(s) of ${lines[0]!.name}` : `${units} units across ${lines.length} products`;
  return `${what}, worth ${money(totals?.total ?? 0, currency)}, will be added to your stock right away.`;
}

export interface PriceWarnings {
  zeroCost: string[];
  zeroSelling: string[];
}

/** Lines that would enter at no cost (the core's base-unit cost) or sell for nothing. */
export function priceWarnings(lines: DraftLine[], input: LineInput[], totals: Totals | undefined): PriceWarnings {
  const found: PriceWarnings = { zeroCost: [], zeroSelling: [] };
  lines.forEach((line, i) => {
    if ((totals?.lines[i]?.baseUnitCost ?? 0) <= 0) found.zeroCost.push(line.name);
    if (!((input[i]?.sellingPrice ?? line.startPrice ?? 0) > 0)) found.zeroSelling.push(line.name);
  });
  return found;
}

const hasWarnings = (w: PriceWarnings) => w.zeroCost.length + w.zeroSelling.length > 0;

export function receiveButtonLabel(w: PriceWarnings): string {
  if (w.zeroCost.length > 0 && w.zeroSelling.length > 0) return 'Receive with ₦0 Cost & Sell Price';
  if (w.zeroCost.length > 0) return 'Receive with ₦0 Cost';
  if (w.zeroSelling.length > 0) return 'Receive with ₦0 Sell Price';
  return 'Receive Purchase';
}

function ReceiveConfirmation({
  lines,
  input,
  totals,
  currency,
  owed,
}: {
  lines: DraftLine[];
  input: LineInput[];
  totals: Totals | undefined;
  currency: string;
  owed: ReactNode;
}) {
  const repriced = input.filter((l) => l.reprice === true).length;
  const w = priceWarnings(lines, input, totals);
  return (
    <>
      <span className="po-review-line">{receiveSummary(lines, totals, currency)}</span>
      <span className="po-review-line">
        {repriced === 0
          ? 'No selling price will change.'
          : `This also changes the selling price of ${repriced === 1 ? '1 product' : `${repriced} products`} store-wide, everywhere they are sold.`}
      </span>
      {hasWarnings(w) && (
        <span className="po-review-line">
          <strong>Price warning on items being received</strong>
          {w.zeroCost.length > 0 && (
            <span className="po-review-line">
              Zero Cost Price (₦0): {nameList(w.zeroCost)}. Stock will enter inventory at ₦0 cost, which will distort your inventory valuation
              and profit margins.
            </span>
          )}
          {w.zeroSelling.length > 0 && (
            <span className="po-review-line">
              Zero Selling Price (₦0): {nameList(w.zeroSelling)}. These products will be sold for free (₦0) at the register unless a selling
              price is set.
            </span>
          )}
        </span>
      )}
      {owed}
      <span className="po-review-line">This cannot be undone.</span>
    </>
  );
}

function LineRow({
  line,
  immediate,
  currency,
  lineTotal,
  errorFor,
  onEdit,
  onRemove,
}: {
  line: DraftLine;
  immediate: boolean;
  currency: string;
  lineTotal: number | undefined;
  errorFor: (field: string) => string | undefined;
  onEdit: (field: keyof DraftLine, value: string) => void;
  onRemove: () => void;
}) {
  const id = useId();
  const cell = (field: keyof DraftLine, coreField: string, label: string, props: Record<string, unknown> = {}) => {
    const message = errorFor(coreField);
    return (
      <td>
        <input
          aria-label={`${label} of ${line.name}`}
          value={String(line[field] ?? '')}
          onChange={(e) => onEdit(field, e.target.value)}
          {...props}
          {...fieldErrorProps(`${id}-${coreField}`, message)}
        />
        <FieldErrorText id={`${id}-${coreField}`} message={message} />
      </td>
    );
  };
  return (
    <tr>
      <th scope="row">
        {line.name}
        <span className="po-hint"> ({line.bulkUnit}, {line.unitsPerBulk} per {line.bulkUnit})</span>
      </th>
      {immediate && <td>{line.stock ?? '-'}</td>}
      {immediate && <td title="The average cost of the stock on hand">{money(line.currentCost, currency)}</td>}
      {cell('quantity', 'bulkQuantity', immediate ? 'Received' : 'Quantity', { type: 'number', min: 1, step: 1, inputMode: 'numeric' })}
      {immediate
        ? cell('newCost', 'costPriceOverride', 'New Cost', {
            type: 'number',
            min: 0,
            step: 'any',
            placeholder: line.currentCost !== null ? String(line.currentCost) : '',
            title: "The cost you're actually paying this time - leave blank to keep using the product's current cost",
          })
        : cell('unitCost', 'unitCost', 'Unit Cost', { type: 'number', min: 0, step: 'any' })}
      {immediate && cell('sellingPrice', 'sellingPrice', 'Sell Price', { type: 'number', min: 0, step: 'any' })}
      {immediate && cell('lot', 'lotNumber', 'Lot/Batch')}
      {immediate && cell('expiry', 'expiryDate', 'Expiry', { type: 'date' })}
      <td className="po-num">{money(lineTotal, currency)}</td>
      <td>
        <button type="button" className="btn" aria-label={`Remove ${line.name}`} onClick={onRemove}>
          Remove
        </button>
      </td>
    </tr>
  );
}
