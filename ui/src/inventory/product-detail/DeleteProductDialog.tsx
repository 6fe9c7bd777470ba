// Deleting a product: the dialog first reads what still depends on it (stock
// on hand, open purchase orders) and, while anything does, only explains why
// it cannot be deleted. The core checks the same blockers again on delete
// and refuses with its own message, which is then shown as it stands.
import { useEffect, useId, useState } from 'react';
import { toBridgeError } from '../../lib/errors';
import { notify } from '../../lib/notices';
import { Dialog } from '../../shared/dialog/Dialog';
import { deleteProduct, getDeletionBlockers } from '../api/inventory';

type Phase =
  | { kind: 'checking' }
  | { kind: 'blocked'; text: string }
  | { kind: 'ask' }
  | { kind: 'failed'; text: string };

/** What the dialog says for the blockers the core counted. */
export function blockerText(name: string, stockOnHand: number, openPurchaseOrders: number): string | null {
  if (stockOnHand > 0)
    return `${name} still has ${stockOnHand} in stock. Clear the shelf or write the stock off with a stock audit first - deleting it now would leave those units counted in your stock value with no product to show for them.`;
  if (openPurchaseOrders > 0) {
    const many = openPurchaseOrders !== 1;
    return `${name} is on ${openPurchaseOrders} open purchase ${many ? 'orders' : 'order'}. Receive or cancel ${many ? 'them' : 'it'} before deleting the product, or the delivery will have nowhere to book in.`;
  }
  return null;
}

export function DeleteProductDialog({ productId, name, onClose, onDeleted }: { productId: string; name: string; onClose: () => void; onDeleted: () => void }) {
  const ids = useId();
  const [phase, setPhase] = useState<Phase>({ kind: 'checking' });
  const [busy, setBusy] = useState(false);

  useEffect(() => {
    let live = true;
    getDeletionBlockers(productId).then(
      (b) => {
        if (!live) return;
        const text = blockerText(name, b.stockOnHand, b.openPurchaseOrders);
        setPhase(text === null ? { kind: 'ask' } : { kind: 'blocked', text });
      },
      (reason) => live && setPhase({ kind: 'failed', text: toBridgeError(reason).message }),
    );
    return () => {
      live = false;
    };
  }, [productId, name]);

  async function confirm() {
    setBusy(true);
    try {
      await deleteProduct(productId);
      notify({ kind: 'success', message: 'Product deleted' });
      onDeleted();
    } catch (reason) {
      const error = toBridgeError(reason);
      // A blocker that appeared meanwhile is refused with the core's own words.
      notify({ kind: 'error', message: error.code === 'conflict' ? error.message : 'Failed to delete product' });
      setBusy(false);
    }
  }

  const title = phase.kind === 'blocked' ? "Can't Delete Product" : 'Delete Product';
  return (
    <Dialog role="alertdialog" labelledBy={`${ids}-title`} describedBy={`${ids}-text`} initialFocus="panel" onClose={onClose} dismissible={!busy}>
      <h2 id={`${ids}-title`} className="dialog-title">
        {title}
      </h2>
      <p id={`${ids}-text`} className="dialog-description" aria-live="polite">
        {phase.kind === 'checking' && 'Checking whether anything still depends on this product...'}
        {phase.kind === 'blocked' && phase.text}
        {phase.kind === 'failed' && phase.text}
        {phase.kind === 'ask' &&
          `Are you sure you want to delete ${name}? It will be removed from the catalog and the till. Past sales and purchase orders stay on record. This can't be undone from here.`}
      </p>
      <div className="dialog-actions">
        <button type="button" className="btn" onClick={onClose} disabled={busy}>
          {phase.kind === 'ask' || phase.kind === 'checking' ? 'Cancel' : 'Close'}
        </button>
        {phase.kind === 'ask' && (
          <button type="button" className="btn btn-danger" onClick={() => void confirm()} disabled={busy} aria-busy={busy || undefined}>
            Delete
          </button>
        )}
      </div>
    </Dialog>
  );
}
