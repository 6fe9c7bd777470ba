// The keyboard-wedge scanner rule: a scanner types the code faster than a
// person can and ends it with Enter or Tab. Keys arriving within 50 ms of the
// previous one build a buffer (a slower key starts a new one); Enter or Tab
// ends it, and a buffer of at least 4 characters whose last character came
// within 50 ms is a scan, and the ending key is swallowed. Keys with Ctrl,
// Alt or Meta, keys aimed at an input, text area, select or editable element,
// keys while a dialog is open, and non-character keys other than Shift reset
// the buffer.
//
// The rule takes the time with each key and reads no clock or document
// itself, so tests drive it with plain objects.

export const WEDGE_KEY_GAP_MS = 50;
export const WEDGE_MIN_LENGTH = 4;

export interface WedgeKey {
  key: string;
  ctrlKey?: boolean;
  altKey?: boolean;
  metaKey?: boolean;
  /** The key was aimed at a field that takes typing (or the search field). */
  inEditable?: boolean;
}

export type WedgeAnswer = { kind: 'none' } | { kind: 'scan'; code: string };

export interface WedgeScanner {
  /** Feeds one key pressed at `now` (milliseconds); a scan means "swallow the key". */
  key(event: WedgeKey, now: number, dialogOpen?: boolean): WedgeAnswer;
  reset(): void;
}

export function createWedgeScanner(): WedgeScanner {
  let buffer = '';
  let last = -Infinity;
  const none: WedgeAnswer = { kind: 'none' };
  const reset = () => {
    buffer = '';
    last = -Infinity;
  };
  return {
    reset,
    key(event, now, dialogOpen = false) {
      if (event.ctrlKey || event.altKey || event.metaKey || event.inEditable || dialogOpen) {
        reset();
        return none;
      }
      const quick = now - last <= WEDGE_KEY_GAP_MS;
      if (event.key === 'Enter' || event.key === 'Tab') {
        const code = buffer;
        const isScan = quick && code.length >= WEDGE_MIN_LENGTH;
        reset();
        return isScan ? { kind: 'scan', code } : none;
      }
      if (event.key === 'Shift') return none;
      if (event.key.length !== 1) {
        reset();
        return none;
      }
      buffer = quick ? buffer + event.key : event.key;
      last = now;
      return none;
    },
  };
}

/** Whether a key event's target takes typing of its own. */
export function isEditableTarget(target: EventTarget | null): boolean {
  if (!(target instanceof HTMLElement)) return false;
  const tag = target.tagName;
  return tag === 'INPUT' || tag === 'TEXTAREA' || tag === 'SELECT' || target.isContentEditable;
}

/** Whether any dialog is open on the page. */
export function isDialogOpen(doc: Document): boolean {
  return doc.querySelector('dialog[open], [role="dialog"], [role="alertdialog"]') !== null;
}

/**
 * Listens on `doc` and calls `onScan` with each scanned code; the ending key
 * of a scan is swallowed. Returns the function that stops listening.
 */
export function listenForWedgeScans(doc: Document, onScan: (code: string) => void, now = () => performance.now()) {
  const scanner = createWedgeScanner();
  const onKey = (event: KeyboardEvent) => {
    const answer = scanner.key(
      {
        key: event.key,
        ctrlKey: event.ctrlKey,
        altKey: event.altKey,
        metaKey: event.metaKey,
        inEditable: isEditableTarget(event.target),
      },
      now(),
      isDialogOpen(doc),
    );
    if (answer.kind === 'scan') {
      event.preventDefault();
      event.stopPropagation();
      onScan(answer.code);
    }
  };
  doc.addEventListener('keydown', onKey, true);
  return () => doc.removeEventListener('keydown', onKey, true);
}
