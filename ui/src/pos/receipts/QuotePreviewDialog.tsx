// The cart's quote: the core builds it once when the preview opens (a quote
// has a fresh number each time it is built), and that same document prints.
import { useEffect, useId, useState } from 'react';
import { Dialog } from '../../shared/dialog/Dialog';
import { toBridgeError } from '../../lib/errors';
import { getReceiptDocument, type ReceiptDocument } from './api';
import { ReceiptView } from './ReceiptView';
import { usePrintReceipt } from './usePrintReceipt';

export function QuotePreviewDialog({ onClose }: { onClose(): void }) {
  const titleId = useId();
  const descriptionId = useId();
  const { printDocument, container, paperSize } = usePrintReceipt();
  const [doc, setDoc] = useState<ReceiptDocument | null>(null);
  const [error, setError] = useState<string | null>(null);

  useEffect(() => {
    let live = true;
    getReceiptDocument({ source: { cart: true }, documentType: 'quote', paperSize })
      .then((answer) => live && setDoc(answer))
      .catch((reason) => live && setError(toBridgeError(reason).message));
    return () => {
      live = false;
    };
    // Built once per opening, at the paper size known then.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, []);

  return (
    <Dialog open labelledBy={titleId} describedBy={descriptionId} onClose={onClose} className="quote-preview-dialog">
      <h2 id={titleId} className="dialog-title">
        Proforma Invoice
      </h2>
      <p id={descriptionId} className="dialog-description">
        Preview pricing for this shopping list - no sale is recorded and no stock is deducted until it&apos;s actually charged.
      </p>
      {error !== null && <p role="alert">{error}</p>}
      {doc === null && error === null && <p>Preparing the quote…</p>}
      {doc !== null && (
        // A long quote scrolls; the keyboard reaches it like the mouse does.
        <div className="quote-preview-page" tabIndex={0} role="region" aria-label="Quote preview">
          <ReceiptView document={doc} />
        </div>
      )}
      <div className="dialog-actions">
        <button type="button" className="btn" onClick={onClose}>
          Close
        </button>
        <button type="button" className="btn btn-primary" {...(doc === null ? { 'aria-disabled': true } : {})} onClick={() => doc !== null && void printDocument(doc)}>
          Print Quote
        </button>
      </div>
      {container}
    </Dialog>
  );
}
