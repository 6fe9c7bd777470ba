// The receive screen: one entry per line of the order, preset to what is
// still outstanding, with its cost, selling price, lot and expiry. The core
// refuses what it will not take (too many units, a date that is not a date)
// and answers how the receipt went; the screen shows that answer's text.
import { useQuery, useQueryClient } from '@tanstack/react-query';
import { useId, useMemo, useState, type FormEvent } from 'react';
import { toBridgeError } from '../../lib/errors';
import { notify } from '../../lib/notices';
import { invalidateTables } from '../../lib/queryClient';
import { ConfirmDialog } from '../../shared/dialog/ConfirmDialog';
import { Dialog } from '../../shared/dialog/Dialog';
import { FieldErrorText, fieldErrorProps, useFieldErrors } from '../../shared/forms/fieldErrors';
import { useStore } from '../../shared/session/storeContext';
import { ORDER_TABLES, computeOrderTotals, receivePurchaseOrder, useOwedNotice, type OrderDetail, type OrderItem, type ReceiptAnswer, type ReceiptLine } from '../api/procurement';
import { money, typedNumber } from '../format';
import { OwedNotice } from './OwedNotice';

interface Entry {
  quantity: string;
  cost: string;
  selling: string;
  lot: string;
  expiry: string;
}

/** The texts the receipt's answers are shown with. */
export function receiptOutcome(answer: ReceiptAnswer): { kind: 'success' | 'info' | 'error'; title?: string; message: string } {
  switch (answer.result) {
    case 'already_received':
      return { kind: 'info', message: 'This order was already received, so nothing changed.' };
    case 'not_found':
      return { kind: 'error', title: "Couldn't find this order", message: 'It may have been deleted on another device.' };
    case 'nothing_received':
      if (answer.sellingPricesUpdated > 0) {
        const n = answer.sellingPricesUpdated;
        return { kind: 'info', message: `No stock was received, but the selling price was updated for ${n === 1 ? '1 item' : `${n} items`}.` };
      }
      return { kind: 'info', message: 'Nothing was received, the order is unchanged.' };
    case 'partially_received':
      return { kind: 'success', message: 'Partial receipt recorded, the outstanding balance is still open.' };
    default:
      return { kind: 'success', message: 'Order received and stock updated!' };
  }
}

function presetEntry(order: OrderDetail, item: OrderItem): Entry {
  // An immediate purchase carries its lot, expiry and cost on the line until the first receipt.
  const fromLine = order.type === 'immediate' && (item.quantity_received ?? 0) === 0;
  return {
    quantity: String(item.outstanding),
    cost: fromLine && item.cost_price_override !== null ? String(item.cost_price_override) : '',
    selling: '',
    lot: fromLine ? (item.lot_number ?? '') : '',
    expiry: fromLine ? (item.expiry_date ?? '') : '',
  };
}

/** Up to three names joined by ", ", else three and " and <n> more". */
export function nameList(names: string[]): string {
  if (names.length <= 3) return names.join(', ');
  return `${names.slice(0, 3).join(', ')} and ${names.length - 3} more`;
}

export interface ReceiptReview {
  missingExpiry: string[];
  zeroCost: string[];
  zeroSelling: string[];
}

/**
 * What the person should look at before stock enters: entries with a
 * quantity but no expiry, or that would enter at no cost or sell for
 * nothing. `baseCosts` are the core's base-unit costs of the lines.
 */
export function reviewReceipt(items: OrderItem[], entries: Record<string, Entry>, baseCosts: number[] | undefined): ReceiptReview {
  const review: ReceiptReview = { missingExpiry: [], zeroCost: [], zeroSelling: [] };
  items.forEach((item, i) => {
    const e = entries[item.id]!;
    if (!(Number(e.quantity) > 0)) return;
    if (e.expiry === '') review.missingExpiry.push(item.display_name);
    const cost = typedNumber(e.cost);
    if (cost !== undefined ? cost <= 0 : (baseCosts?.[i] ?? 0) <= 0) review.zeroCost.push(item.display_name);
    const selling = typedNumber(e.selling);
    if (selling !== undefined ? selling <= 0 : !((item.current_selling_price ?? 0) > 0)) review.zeroSelling.push(item.display_name);
  });
  return review;
}

/**
 * The over-receipt refusal names its product but not its line, so it is
 * shown beside the entry of the product it names.
 */
function quantityErrorOf(item: OrderItem, message: string | undefined): string | undefined {
  if (message === undefined) return undefined;
  const name = (item.product_name || item.display_name).toLowerCase();
  return message.toLowerCase().includes(` of ${name}:`) ? message : undefined;
}

const plural = (unit: string | null) => `${unit && unit.trim() !== '' ? unit : 'Unit'}s`;

export function ReceiveDialog({ order, onClose }: { order: OrderDetail; onClose: () => void }) {
  const { currency } = useStore();
  const client = useQueryClient();
  const titleId = useId();
  const errors = useFieldErrors();
  const [entries, setEntries] = useState<Record<string, Entry>>(() =>
    Object.fromEntries(order.items.map((item) => [item.id, presetEntry(order, item)])),
  );
  const [saving, setSaving] = useState(false);
  const [failure, setFailure] = useState<string | null>(null);

  const owedLines = useMemo(
    () => order.items.map((item) => ({ productId: item.product_id, bulkQuantity: Number(entries[item.id]?.quantity ?? 0) })),
    [order.items, entries],
  );
  const owed = useOwedNotice(owedLines);
  const lineCosts = useQuery({
    queryKey: ['procurement.computeOrderTotals', order.id, order.type, order.items],
    queryFn: () =>
      computeOrderTotals({
        type: order.type === 'immediate' ? 'immediate' : 'standard',
        lines: order.items.map((item) => ({
          productId: item.product_id,
          bulkQuantity: item.bulk_quantity,
          unitCost: item.unit_cost,
          unitsPerBulk: item.units_per_bulk,
          ...(item.cost_price_override !== null ? { costPriceOverride: item.cost_price_override } : {}),
        })),
      }),
  });
  const [review, setReview] = useState<ReceiptReview | null>(null);

  const change = (itemId: string, field: keyof Entry, value: string) => {
    errors.clear();
    setFailure(null);
    setEntries((current) => ({ ...current, [itemId]: { ...current[itemId]!, [field]: value } }));
  };

  const submit = (event: FormEvent<HTMLFormElement>) => {
    event.preventDefault();
    const found = reviewReceipt(order.items, entries, lineCosts.data?.lines.map((l) => l.baseUnitCost));
    if (found.missingExpiry.length + found.zeroCost.length + found.zeroSelling.length > 0) setReview(found);
    else void receive();
  };

  const receive = async () => {
    setReview(null);
    setSaving(true);
    setFailure(null);
    const lines: ReceiptLine[] = order.items.map((item) => {
      const e = entries[item.id]!;
      const line: ReceiptLine = { itemId: item.id, quantityReceived: typedNumber(e.quantity) ?? 0 };
      const cost = typedNumber(e.cost);
      const selling = typedNumber(e.selling);
      if (cost !== undefined) line.costPrice = cost;
      if (selling !== undefined) line.sellingPrice = selling;
      if (e.lot.trim() !== '') line.lotNumber = e.lot.trim();
      if (e.expiry !== '') line.expiryDate = e.expiry;
      return line;
    });
    try {
      const answer = await receivePurchaseOrder(order.id, lines);
      await invalidateTables(client, ORDER_TABLES);
      notify(receiptOutcome(answer));
      onClose();
    } catch (reason) {
      const error = toBridgeError(reason);
      errors.take(reason);
      setFailure(error.message);
      notify({ kind: 'error', title: "Couldn't receive this order", message: error.message });
    } finally {
      setSaving(false);
    }
  };

  return (
    <Dialog labelledBy={titleId} as="form" onSubmit={submit} noValidate onClose={onClose} dismissible={!saving} className="po-receive">
      <h2 id={titleId}>Receive Goods</h2>
      <p>
        {order.orderNumber} · {order.vendor_name}
      </p>
      <p>Confirm the quantities received and provide the batch/lot numbers and expiry dates for each item.</p>
      <OwedNotice notice={owed.data} />
      {failure !== null && (
        <p className="field-error" role="alert">
          {failure}
        </p>
      )}
      {order.items.map((item) => (
        <ReceiveEntry
          key={item.id}
          item={item}
          entry={entries[item.id]!}
          currency={currency}
          quantityError={quantityErrorOf(item, errors.errorFor('quantityReceived'))}
          onChange={(field, value) => change(item.id, field, value)}
        />
      ))}
      <div className="po-actions">
        <button type="button" className="btn" onClick={onClose} disabled={saving}>
          Cancel
        </button>
        <button type="submit" className="btn btn-primary" disabled={saving} aria-busy={saving || undefined}>
          {saving ? 'Receiving...' : 'Confirm & Receive'}
        </button>
      </div>
      {review !== null && (
        <ConfirmDialog
          open
          title={review.zeroCost.length + review.zeroSelling.length === 0 ? 'Missing Expiry Date' : 'Review Items Before Receiving'}
          description={
            <>
              {review.missingExpiry.length > 0 && <span className="po-review-line">Some items are missing an expiry date. They will be marked with a warning badge.</span>}
              {review.zeroCost.length > 0 && (
                <span className="po-review-line">Zero Cost Price (₦0): {nameList(review.zeroCost)}. Stock will enter inventory without a purchase cost.</span>
              )}
              {review.zeroSelling.length > 0 && (
                <span className="po-review-line">Zero Selling Price (₦0): {nameList(review.zeroSelling)}. Products will be sold for free (₦0).</span>
              )}
              <span className="po-review-line">Are you sure you want to proceed?</span>
            </>
          }
          confirmLabel="Proceed Anyway"
          cancelLabel="Go Back"
          onCancel={() => setReview(null)}
          onConfirm={() => void receive()}
        />
      )}
    </Dialog>
  );
}

function ReceiveEntry({
  item,
  entry,
  currency,
  quantityError,
  onChange,
}: {
  item: OrderItem;
  entry: Entry;
  currency: string;
  quantityError: string | undefined;
  onChange: (field: keyof Entry, value: string) => void;
}) {
  const id = useId();
  const bulk = item.bulk_unit || item.base_unit || 'Unit';
  const base = item.base_unit || 'Unit';
  return (
    <fieldset className="po-receive-entry">
      <legend>{item.display_name}</legend>
      <p>
        Ordered: {item.bulk_quantity} · Already received: {item.quantity_received ?? 0} · outstanding: {item.outstanding}
      </p>
      <label htmlFor={`${id}-q`}>Qty Received (in {plural(bulk)})</label>
      <input
        id={`${id}-q`}
        type="number"
        min={0}
        step={1}
        inputMode="numeric"
        value={entry.quantity}
        onChange={(e) => onChange('quantity', e.target.value)}
        {...fieldErrorProps(`${id}-qe`, quantityError, `${id}-qh`)}
      />
      <p id={`${id}-qh`} className="po-hint">
        Enter the number of {plural(bulk)} received, not base units. This is automatically converted to base units in stock, using the
        product's current packaging setting.
      </p>
      <FieldErrorText id={`${id}-qe`} message={quantityError} />
      <label htmlFor={`${id}-c`}>Cost Price per {base} (Optional)</label>
      <input id={`${id}-c`} type="number" min={0} step="any" value={entry.cost} onChange={(e) => onChange('cost', e.target.value)} />
      {item.last_bought_price !== null && <p className="po-hint">Last bought at {money(item.last_bought_price, currency)}</p>}
      <label htmlFor={`${id}-s`}>New Selling Price (Optional)</label>
      <input
        id={`${id}-s`}
        type="number"
        min={0}
        step="any"
        placeholder={item.current_selling_price !== null ? String(item.current_selling_price) : 'Unchanged'}
        value={entry.selling}
        onChange={(e) => onChange('selling', e.target.value)}
      />
      <label htmlFor={`${id}-l`}>Lot / Batch No. (Optional)</label>
      <input id={`${id}-l`} placeholder="e.g. BATCH-123" value={entry.lot} onChange={(e) => onChange('lot', e.target.value)} />
      <label htmlFor={`${id}-e`}>Expiry Date (Optional)</label>
      <input
        id={`${id}-e`}
        type="date"
        value={entry.expiry}
        onChange={(e) => onChange('expiry', e.target.value)}
        aria-describedby={`${id}-eh`}
      />
      <p id={`${id}-eh`} className="po-hint">
        If the package only shows a month and year, pick the 1st of that month.
      </p>
    </fieldset>
  );
}
