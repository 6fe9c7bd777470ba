// The sale screen's keys. F1, Ctrl+S and Alt+S go to the search field;
// F2–F5 open the payment dialog with cash, card, credit or mixed; Escape
// clears the search, then asks to clear the cart. While any dialog is open
// the dialog owns the keyboard (its own Escape closes it), so these stand down.
export type PaymentMethod = 'cash' | 'card' | 'credit' | 'mixed';

export interface SaleShortcutActions {
  focusSearch(): void;
  pay(method: PaymentMethod): void;
  /** Escape with no dialog open: returns true when it cleared the search text. */
  clearSearch(): boolean;
  askClearCart(): void;
}

const PAY_KEYS: Record<string, PaymentMethod> = { F2: 'cash', F3: 'card', F4: 'credit', F5: 'mixed' };

export function dialogOpen(doc: Document): boolean {
  return doc.querySelector('[role="dialog"], [role="alertdialog"]') !== null;
}

/** Handles one keydown; returns whether the key was the screen's. */
export function handleSaleKey(event: KeyboardEvent, actions: SaleShortcutActions, doc: Document = document): boolean {
  // A widget that already answered the key (the search list closing on Escape) keeps it.
  if (event.defaultPrevented || dialogOpen(doc)) return false;
  const key = event.key;
  const searchKey = key === 'F1' || ((event.ctrlKey || event.altKey) && !event.metaKey && key.toLowerCase() === 's');
  if (searchKey) {
    actions.focusSearch();
    return true;
  }
  const method = PAY_KEYS[key];
  if (method !== undefined && !event.ctrlKey && !event.altKey && !event.metaKey) {
    actions.pay(method);
    return true;
  }
  if (key === 'Escape') {
    if (!actions.clearSearch()) actions.askClearCart();
    return true;
  }
  return false;
}

export function listenForSaleKeys(target: Document, actions: () => SaleShortcutActions): () => void {
  const onKey = (event: KeyboardEvent) => {
    if (handleSaleKey(event, actions(), target)) event.preventDefault();
  };
  target.addEventListener('keydown', onKey);
  return () => target.removeEventListener('keydown', onKey);
}
