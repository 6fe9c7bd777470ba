// Printing a sale document from any dialog: the core builds the document at
// this device's paper size, it is drawn off screen (hidden from assistive
// technology, so nothing is read twice), and after two display frames (the
// barcode and the logo are laid out by then) the shared print helper prints
// it with the page rule for that paper.
import { useCallback, useRef, useState, type ReactElement } from 'react';
import { flushSync } from 'react-dom';
import { BridgeError } from '../../lib/errors';
import { notify } from '../../lib/notices';
import { pageCss, printNode, PRINT_FAILED_MESSAGE } from '../../shared/print/printNode';
import { getReceiptDocument, useReceiptPaperSize, type DocumentType, type PaperSize, type ReceiptDocument, type ReceiptSource } from './api';
import { barcodeReady } from './Barcode';
import { ReceiptView } from './ReceiptView';

const nextFrame = () => new Promise<void>((resolve) => requestAnimationFrame(() => resolve()));

export interface PrintReceipt {
  /** Resolves true once the print dialog opened; failures are shown as notices. */
  print: (source: ReceiptSource, documentType?: DocumentType) => Promise<boolean>;
  /** Prints a document already built (a quote keeps the number it was previewed with). */
  printDocument: (document: ReceiptDocument) => Promise<boolean>;
  /** Must be on the page for printing to work. */
  container: ReactElement;
  paperSize: PaperSize;
}

export function usePrintReceipt(): PrintReceipt {
  const { paperSize } = useReceiptPaperSize();
  const [doc, setDoc] = useState<ReceiptDocument | null>(null);
  const hostRef = useRef<HTMLDivElement>(null);

  const printDocument = useCallback(async (built: ReceiptDocument) => {
    try {
      if (built.barcode !== null) await barcodeReady;
      flushSync(() => setDoc(built));
      await nextFrame();
      await nextFrame();
      const node = hostRef.current?.firstElementChild;
      if (!(node instanceof HTMLElement)) throw new Error('The receipt was not drawn.');
      await printNode(node, pageCss(built.paperSize));
      return true;
    } catch (reason) {
      console.error('[print] Failed to print receipt:', reason);
      notify({ kind: 'error', message: PRINT_FAILED_MESSAGE });
      return false;
    }
  }, []);

  const print = useCallback(
    async (source: ReceiptSource, documentType: DocumentType = 'receipt') => {
      let built: ReceiptDocument;
      try {
        built = await getReceiptDocument({ source, documentType, paperSize });
      } catch (reason) {
        // A refusal of the core (no right to reprint, an unknown sale) says why in its own words.
        notify({ kind: 'error', message: reason instanceof BridgeError ? reason.message : PRINT_FAILED_MESSAGE });
        return false;
      }
      return printDocument(built);
    },
    [paperSize, printDocument],
  );

  const container = (
    <div ref={hostRef} className="receipt-print-host" aria-hidden="true">
      {doc !== null && <ReceiptView document={doc} />}
    </div>
  );
  return { print, printDocument, container, paperSize };
}
