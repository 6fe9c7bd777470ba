// Where keyboard focus goes when the page under it changes, and the one
// polite live region for things that happen without a focus move.
import { useLayoutEffect, useRef, type RefObject } from 'react';

const FIELD = 'input:not([disabled]):not([type="hidden"]):not([readonly]), select:not([disabled]), textarea:not([disabled]):not([readonly])';
const FOCUSABLE =
  'button:not([disabled]), a[href], input:not([disabled]):not([type="hidden"]), select:not([disabled]), textarea:not([disabled]), [tabindex]:not([tabindex="-1"])';

/**
 * Moves focus to a page's heading after a route or tab change. A screen
 * reader speaks the focused heading, so this is the page's announcement:
 * do not also `announce` the same title.
 */
export function focusHeading(heading: HTMLElement | null | undefined): boolean {
  if (!heading || !heading.isConnected) return false;
  if (!heading.hasAttribute('tabindex')) heading.setAttribute('tabindex', '-1');
  heading.focus({ preventScroll: false });
  return document.activeElement === heading;
}

/** The first field of a form section, else its first focusable control. */
function firstField(root: HTMLElement | null | undefined): HTMLElement | null {
  if (!root) return null;
  return root.querySelector<HTMLElement>(FIELD) ?? root.querySelector<HTMLElement>(FOCUSABLE);
}

export const ANNOUNCER_ID = 'kelvane-announcer';

function announcer(): HTMLElement {
  let region = document.getElementById(ANNOUNCER_ID);
  if (region === null) {
    region = document.createElement('div');
    region.id = ANNOUNCER_ID;
    region.className = 'sr-only';
    region.setAttribute('aria-live', 'polite');
    region.setAttribute('aria-atomic', 'true');
    document.body.appendChild(region);
  }
  return region;
}

let pending: ReturnType<typeof setTimeout> | undefined;

/**
 * Speaks a message once through the page's single polite live region. The
 * region is emptied first and written a moment later, so the same words
 * said twice in a row are spoken twice.
 */
export function announce(message: string): void {
  const region = announcer();
  region.textContent = '';
  if (pending !== undefined) clearTimeout(pending);
  pending = setTimeout(() => {
    pending = undefined;
    region.textContent = message;
  }, 50);
}

/**
 * Focus for a section that swaps between showing values (with an "Edit"
 * button) and a form: opening the form puts focus on its first field,
 * closing it (Save or Cancel) gives it back to the "Edit" button, which is
 * rendered again by then. Nothing moves on the first render.
 */
export function useEditFocus<F extends HTMLElement = HTMLFormElement>(
  editing: boolean,
): {
  editRef: RefObject<HTMLButtonElement | null>;
  formRef: RefObject<F | null>;
} {
  const editRef = useRef<HTMLButtonElement | null>(null);
  const formRef = useRef<F | null>(null);
  const previous = useRef(editing);
  useLayoutEffect(() => {
    if (previous.current === editing) return;
    previous.current = editing;
    if (editing) firstField(formRef.current)?.focus();
    else editRef.current?.focus();
  }, [editing]);
  return { editRef, formRef };
}
