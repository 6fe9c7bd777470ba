// The product's batches as the core lists them (label, expiry badge, "Sell
// first" on the batch the till draws next), each expandable, and the cost
// correction for users the core lets correct a cost.
import { useQueryClient } from '@tanstack/react-query';
import { useId, useState, type FormEvent } from 'react';
import { toBridgeError } from '../../lib/errors';
import { notify } from '../../lib/notices';
import { invalidateTables } from '../../lib/queryClient';
import { Dialog } from '../../shared/dialog/Dialog';
import { FieldErrorText, fieldErrorProps, useFieldErrors } from '../../shared/forms/fieldErrors';
import { useStore } from '../../shared/session/storeContext';
import { correctBatchCostPrice, reviewBatchCostChange, useProductBatches, type BatchRow, type CostReview } from '../api/inventory';
import { currencySymbol, dayMonthYear, formatMoney, unitCount } from '../common/format';

const TONE: Record<string, string> = { red: 'danger', expired: 'danger', orange: 'warning', green: 'success', none: 'neutral' };

export function BatchesTab({ productId }: { productId: string }) {
  const batches = useProductBatches(productId);
  const { currency, usesPrescriptions } = useStore();
  const [open, setOpen] = useState<Set<string>>(new Set());
  const [correcting, setCorrecting] = useState<BatchRow | null>(null);
  const list = batches.data;
  if (batches.isError) return <p role="alert">{(batches.error as Error).message}</p>;
  if (list === undefined) return <p aria-busy="true">Loading…</p>;
  if (list.rows.length === 0) return <p className="inv-muted">No batch records found for this {usesPrescriptions ? 'product' : 'item'}.</p>;

  const isOpen = (id: string) => list.rows.length === 1 || open.has(id);
  const toggle = (id: string) =>
    setOpen((current) => {
      const next = new Set(current);
      if (next.has(id)) next.delete(id);
      else next.add(id);
      return next;
    });

  return (
    <>
      <ul className="inv-batches">
        {list.rows.map((batch) => (
          <li key={batch.id} className="inv-batch">
            <button type="button" className="inv-batch-head" aria-expanded={isOpen(batch.id)} onClick={() => toggle(batch.id)}>
              <span className="inv-strong">{batch.batchLabel}</span>
              <span className={`inv-badge tone-${TONE[batch.expiryBadge.tone] ?? 'neutral'}`}>{batch.expiryBadge.label}</span>
              {list.canSeeQuantities && batch.quantity !== null && <span>{unitCount(batch.quantity, 'unit')}</span>}
              {batch.sellFirst && <span className="inv-badge tone-success">Sell first (FEFO)</span>}
              {list.canSeeCost && batch.cost_price !== null && <span className="inv-muted">Cost: {formatMoney(batch.cost_price, currency)}</span>}
            </button>
            {isOpen(batch.id) && (
              <div className="inv-batch-body">
                <dl className="inv-dl">
                  {list.canSeeCost && (
                    <div>
                      <dt>Cost Price</dt>
                      <dd>{formatMoney(batch.cost_price, currency)}</dd>
                    </div>
                  )}
                  {batch.totalValue !== null && (
                    <div>
                      <dt>Total Value</dt>
                      <dd>{formatMoney(batch.totalValue, currency)}</dd>
                    </div>
                  )}
                  <div>
                    <dt>Expiry Date</dt>
                    <dd>{dayMonthYear(batch.expiry_date) ?? 'No expiry recorded'}</dd>
                  </div>
                  <div>
                    <dt>Manufacture Date</dt>
                    <dd>{dayMonthYear(batch.manufacture_date) ?? 'Not set'}</dd>
                  </div>
                  <div>
                    <dt>Location / Shelf</dt>
                    <dd>{batch.location || 'Default Shelf'}</dd>
                  </div>
                  <div>
                    <dt>Received On</dt>
                    <dd>{dayMonthYear(batch.created_at) ?? 'Not set'}</dd>
                  </div>
                  <div>
                    <dt>Supplier</dt>
                    <dd>{batch.supplier_name || 'Not set'}</dd>
                  </div>
                </dl>
                {list.canEditCost && (
                  <button type="button" className="btn" onClick={() => setCorrecting(batch)}>
                    Edit cost price
                  </button>
                )}
              </div>
            )}
          </li>
        ))}
      </ul>
      {correcting !== null && <CostCorrectionDialog batch={correcting} currency={currency} onClose={() => setCorrecting(null)} />}
    </>
  );
}

function CostCorrectionDialog({ batch, currency, onClose }: { batch: BatchRow; currency: string; onClose: () => void }) {
  const ids = useId();
  const client = useQueryClient();
  const errors = useFieldErrors();
  const [text, setText] = useState(String(batch.cost_price ?? 0));
  const [review, setReview] = useState<CostReview | null>(null);
  const [busy, setBusy] = useState(false);
  const number = (): number => {
    const value = Number(text);
    return (text.trim() !== '' && Number.isFinite(value) ? value : text) as number;
  };
  const batchNumber = batch.batch_number || 'Default';

  async function run(step: () => Promise<void>) {
    setBusy(true);
    try {
      await step();
    } catch (reason) {
      if (!errors.take(reason)) {
        const error = toBridgeError(reason);
        notify({ kind: 'error', message: error.code === 'not_found' ? error.message : 'Could not update the cost price' });
      }
    } finally {
      setBusy(false);
    }
  }

  function submit(event: FormEvent) {
    event.preventDefault();
    if (busy) return;
    if (review === null || !review.canReview)
      void run(async () => {
        setReview(await reviewBatchCostChange(batch.id, number()));
      });
    else
      void run(async () => {
        await correctBatchCostPrice(batch.id, number());
        notify({ kind: 'success', message: `Cost price updated for batch ${batchNumber}` });
        await invalidateTables(client, ['stock_batches', 'audit_logs']);
        onClose();
      });
  }

  const error = errors.errorFor('costPrice') ?? errors.errorFor('cost_price');
  return (
    <Dialog as="form" noValidate labelledBy={`${ids}-title`} describedBy={`${ids}-text`} onSubmit={submit} onClose={onClose} dismissible={!busy}>
      <h2 id={`${ids}-title`} className="dialog-title">
        Edit cost price · {batch.batchLabel}
      </h2>
      <p id={`${ids}-text`} className="dialog-description">
        Correct a cost price that was entered wrongly when this batch was received.
      </p>
      <div className="inv-field">
        <label htmlFor={`${ids}-cost`}>New cost price ({currencySymbol(currency)} per unit)</label>
        <input
          id={`${ids}-cost`}
          inputMode="decimal"
          value={text}
          onChange={(e) => {
            setText(e.target.value);
            setReview(null);
            errors.clear();
          }}
          {...fieldErrorProps(`${ids}-cost-error`, error)}
        />
        <FieldErrorText id={`${ids}-cost-error`} message={error} />
      </div>
      {review !== null && (
        <div className="inv-review" role="status">
          {review.canReview ? (
            <>
              <p>
                Cost price changes from {formatMoney(review.previousCostPrice, currency)} to {formatMoney(review.costPrice, currency)} per unit.
              </p>
              <p>
                Stock value of the {review.units} units left changes by {review.stockValueChange > 0 ? '+' : ''}
                {formatMoney(review.stockValueChange, currency)}.
              </p>
              <p className="inv-muted">{review.note}</p>
            </>
          ) : (
            <p>This is the batch's current cost price.</p>
          )}
        </div>
      )}
      <div className="dialog-actions">
        <button type="button" className="btn" onClick={onClose} disabled={busy}>
          Cancel
        </button>
        <button type="submit" className="btn btn-primary" disabled={busy}>
          {review?.canReview ? 'Confirm change' : 'Review change'}
        </button>
      </div>
    </Dialog>
  );
}
