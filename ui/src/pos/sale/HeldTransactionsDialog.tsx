// "Held Transactions": the store's parked carts, read anew each time the
// dialog opens, each recalled into the cart or discarded. Recalling over a
// non-empty cart asks first; the core rebuilds the lines against today's
// catalogue and says which prices moved.
import { useId, useState } from 'react';
import { useQueryClient } from '@tanstack/react-query';
import { invoke } from '../../lib/bridge';
import { notify, notifyError } from '../../lib/notices';
import { ConfirmDialog } from '../../shared/dialog/ConfirmDialog';
import { Dialog } from '../../shared/dialog/Dialog';
import { dayMonthYearTime, formatMoney } from '../../shared/format';
import { useHasPermission } from '../../shared/session/authContext';
import { CloseBar } from './parts';
import { cartKey, heldCountKey, heldListKey, showCartNotices, useHeldTransactions, type CartView, type HeldTransaction } from './saleApi';

export interface HeldTransactionsDialogProps {
  open: boolean;
  cartLineCount: number;
  currency: string;
  onClose(): void;
  /** The recalled cart's customer id (null when none or no longer a customer of the store). */
  onRecalled(customerId: string | null): void;
}

function HeldRow({
  held,
  currency,
  canRecall,
  busy,
  onRecall,
  onDiscard,
}: {
  held: HeldTransaction;
  currency: string;
  canRecall: boolean;
  busy: boolean;
  onRecall(): void;
  onDiscard(): void;
}) {
  const [expanded, setExpanded] = useState(false);
  const linesId = useId();
  const name = held.customer_name || 'Walk-in Customer';
  return (
    <li className="held-row">
      <div className="held-row-head">
        <span className="held-customer">{name}</span> <span className="badge">Held</span>
        <span className="held-time">{dayMonthYearTime(held.created_at) ?? 'Unknown time'}</span>
        <span className="held-count">{held.item_count} Items</span>
        <span className="held-total">
          Total {formatMoney(held.total_amount, currency)}
        </span>
      </div>
      <div className="held-row-actions">
        <button
          type="button"
          className="btn btn-icon"
          aria-expanded={expanded}
          aria-controls={linesId}
          aria-label={expanded ? 'Collapse line items' : 'Expand line items'}
          onClick={() => setExpanded((v) => !v)}
        >
          {expanded ? '▴' : '▾'}
        </button>
        <button
          type="button"
          className="btn btn-icon btn-danger-text"
          aria-label={`Discard held sale for ${name}`}
          onClick={onDiscard}
          {...(busy ? { 'aria-disabled': true, 'aria-busy': true } : {})}
        >
          {busy ? '…' : '🗑'}
        </button>
        {canRecall && (
          <button type="button" className="btn btn-primary" onClick={() => !busy && onRecall()} {...(busy ? { 'aria-disabled': true } : {})}>
            Recall
          </button>
        )}
      </div>
      {expanded && (
        <div id={linesId} className="held-lines">
          {held.items.length === 0 ? (
            <p>No item details available</p>
          ) : (
            <>
              <p className="held-lines-head">
                <span>Line Items ({held.items.length})</span> <span>Subtotal {formatMoney(held.subtotal, currency)}</span>
              </p>
              <ul>
                {held.items.map((line) => (
                  <li key={line.id}>
                    <span>{line.name}</span>
                    {line.item_type === 'service' && <span className="badge">Service</span>}
                    {line.is_spot_sourced === true && <span className="badge">Spot Sourced</span>}
                    <span>
                      {' '}
                      {line.quantity} × {formatMoney(line.unit_price, currency)}
                    </span>
                    <span> {formatMoney(line.subtotal, currency)}</span>
                  </li>
                ))}
              </ul>
            </>
          )}
        </div>
      )}
    </li>
  );
}

export function HeldTransactionsDialog({ open, cartLineCount, currency, onClose, onRecalled }: HeldTransactionsDialogProps) {
  const titleId = useId();
  const descriptionId = useId();
  const client = useQueryClient();
  const canRecall = useHasPermission('hold_sales');
  const held = useHeldTransactions(open);
  const [askRecall, setAskRecall] = useState<HeldTransaction | null>(null);
  const [askDiscard, setAskDiscard] = useState<HeldTransaction | null>(null);
  const [busyId, setBusyId] = useState<string | null>(null);

  const refresh = () => client.invalidateQueries({ queryKey: heldCountKey }).then(() => client.invalidateQueries({ queryKey: heldListKey }));

  async function recall(target: HeldTransaction) {
    setBusyId(target.id);
    try {
      const view = await invoke<CartView>('pos.recallHeldTransaction', { id: target.id, replaceCart: cartLineCount > 0 });
      client.setQueryData(cartKey, view);
      showCartNotices(view);
      onRecalled(view.customerId ?? null);
      onClose();
    } catch (reason) {
      notifyError(reason);
    } finally {
      setBusyId(null);
      setAskRecall(null);
      void refresh();
    }
  }

  async function discard(target: HeldTransaction) {
    setBusyId(target.id);
    setAskDiscard(null);
    try {
      await invoke('pos.deleteHeldTransaction', { id: target.id });
      notify({ kind: 'success', message: 'Held transaction discarded' });
    } catch (reason) {
      notifyError(reason);
    } finally {
      setBusyId(null);
      void refresh();
    }
  }

  if (!open) return null;
  const rows = held.data ?? [];
  return (
    <>
      <Dialog labelledBy={titleId} describedBy={descriptionId} className="held-dialog" onClose={onClose} initialFocus="content">
        <h2 id={titleId} className="dialog-title">
          Held Transactions
        </h2>
        <p id={descriptionId} className="dialog-description">
          Recall transactions that were previously paused.
        </p>
        {held.isPending ? (
          <p role="status">Loading held sales...</p>
        ) : rows.length === 0 ? (
          <p>No held transactions found</p>
        ) : (
          <ul className="held-list" aria-label="Held sales">
            {rows.map((row) => (
              <HeldRow
                key={row.id}
                held={row}
                currency={currency}
                canRecall={canRecall}
                busy={busyId === row.id}
                onRecall={() => (cartLineCount > 0 ? setAskRecall(row) : void recall(row))}
                onDiscard={() => setAskDiscard(row)}
              />
            ))}
          </ul>
        )}
        <CloseBar onClose={onClose} />
      </Dialog>
      <ConfirmDialog
        open={askRecall !== null}
        title="Recall this held sale?"
        description={`Your current cart has ${cartLineCount} item(s) that will be discarded.`}
        confirmLabel="Recall Sale"
        busy={busyId !== null}
        onConfirm={() => askRecall && void recall(askRecall)}
        onCancel={() => setAskRecall(null)}
      />
      <ConfirmDialog
        open={askDiscard !== null}
        title="Discard held sale?"
        description={`The held sale for ${askDiscard?.customer_name || 'Walk-in Customer'} will be permanently discarded. This can't be undone.`}
        confirmLabel="Discard sale"
        destructive
        onConfirm={() => askDiscard && void discard(askDiscard)}
        onCancel={() => setAskDiscard(null)}
      />
    </>
  );
}
