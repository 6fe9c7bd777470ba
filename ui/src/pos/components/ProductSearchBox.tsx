// The sale screen's search box: the shared product box, plus the code
// lookup that Enter on typed text, a keyboard-wedge scan anywhere on the
// screen and the camera all lead to. A found product goes to `onAdd` and the
// box is cleared; the notice says what happened.
import { useEffect, useMemo, useRef, useState } from 'react';
import { ProductCombobox } from '../../shared/productSearch/ProductCombobox';
import { lookupCode, type SaleProduct } from '../../shared/productSearch/productSearchApi';
import { browserCameraPort } from '../search/cameraScanner';
import { listenForWedgeScans } from '../search/wedgeScanner';
import { CameraScannerDialog } from './CameraScannerDialog';

export interface ProductSearchBoxProps {
  onAdd(product: SaleProduct): void;
  categoryId?: string | null;
  /** Off while one of the sale screen's dialogs that take typing is open. */
  listenForScanner?: boolean;
  placeholder?: string;
  /** Given by an owner whose keys clear the text (the sale screen's Escape). */
  term?: string;
  onTermChange?(term: string): void;
  /** The screen was opened to scan (/pos?action=scan): the camera starts open. */
  startWithCamera?: boolean;
}

export function ProductSearchBox(props: ProductSearchBoxProps) {
  const { onAdd, categoryId, listenForScanner = true, placeholder = 'Search products or scan a barcode' } = props;
  const [ownTerm, setOwnTerm] = useState('');
  const term = props.term ?? ownTerm;
  const onTermChange = props.onTermChange ?? setOwnTerm;
  const setTermRef = useRef(onTermChange);
  setTermRef.current = onTermChange;
  const setTerm = (text: string) => setTermRef.current(text);
  const [notice, setNotice] = useState<{ text: string; ok: boolean } | null>(null);
  const [cameraOpen, setCameraOpen] = useState(props.startWithCamera === true);
  // One port for the box's life: the dialog restarts the camera whenever it
  // is handed a different port, so a new one on every render would restart it
  // each time the screen redraws.
  const cameraPort = useMemo(() => browserCameraPort(), []);
  const onAddRef = useRef(onAdd);
  onAddRef.current = onAdd;

  const runLookup = useRef(async (code: string) => {
    try {
      const { product } = await lookupCode(code.trim());
      if (product) {
        onAddRef.current(product);
        setTermRef.current('');
        setNotice({ text: `Scanned: ${product.name}`, ok: true });
      } else {
        setNotice({ text: `No product found for barcode: ${code}`, ok: false });
      }
    } catch (error) {
      setNotice({ text: error instanceof Error ? error.message : String(error), ok: false });
    }
  }).current;

  useEffect(() => {
    if (!listenForScanner) return undefined;
    return listenForWedgeScans(document, (code) => void runLookup(code));
  }, [listenForScanner, runLookup]);

  return (
    <>
    <button type="button" className="btn btn-secondary" onClick={() => setCameraOpen(true)}>
      Scan with camera
    </button>
    {cameraOpen && (
      <CameraScannerDialog port={cameraPort} onCode={(code) => void runLookup(code)} onClose={() => setCameraOpen(false)} />
    )}
    <ProductCombobox
      label="Search products"
      placeholder={placeholder}
      categoryId={categoryId}
      term={term}
      onTermChange={setTerm}
      onSelect={(product) => {
        onAdd(product);
        setTerm('');
        setNotice(null);
      }}
      onSubmitTerm={(typed) => void runLookup(typed)}
    >
      {notice && (
        <p role="status" className={notice.ok ? 'pos-scan-notice' : 'pos-scan-notice is-error'}>
          {notice.text}
        </p>
      )}
    </ProductCombobox>
    </>
  );
}
