// The one modal frame every dialog of the UI is drawn in. While it is open
// the rest of the page is inert, Tab and Shift+Tab cycle through the
// dialog's own controls, Escape closes it wherever focus sits, and closing
// hands focus back to the control that opened it. The keys are caught on
// the document rather than on the panel so that a click on the backdrop
// (which drops focus to <body>) cannot leave the keyboard stranded outside.
import { useEffect, useRef, type FormEvent, type KeyboardEvent, type ReactNode } from 'react';
import { createPortal } from 'react-dom';
import './dialog.css';

export interface DialogProps {
  open?: boolean;
  role?: 'dialog' | 'alertdialog';
  labelledBy: string;
  describedBy?: string;
  className?: string;
  /** A form panel submits with Enter from any of its fields. */
  as?: 'div' | 'form';
  onSubmit?: (event: FormEvent<HTMLFormElement>) => void;
  noValidate?: boolean;
  onKeyDown?: (event: KeyboardEvent<HTMLElement>) => void;
  /** Escape and (when allowed) a press on the backdrop. */
  onClose: () => void;
  /** False while the dialog's action runs: it cannot be closed then. */
  dismissible?: boolean;
  closeOnBackdrop?: boolean;
  /** 'panel' puts focus on the dialog itself (a question read out whole); 'content' on its first field or control. */
  initialFocus?: 'panel' | 'content';
  children: ReactNode;
}

const FOCUSABLE = [
  'button:not([disabled])',
  'a[href]',
  'input:not([disabled]):not([type="hidden"])',
  'select:not([disabled])',
  'textarea:not([disabled])',
  '[tabindex]:not([tabindex="-1"])',
].join(', ');

// A radio group is one Tab stop: its checked radio, or its first while none is.
function isTabStop(el: HTMLElement, root: HTMLElement): boolean {
  if (el.closest('[hidden], [inert]') !== null) return false;
  if (!(el instanceof HTMLInputElement) || el.type !== 'radio' || el.name === '') return true;
  const group = Array.from(root.querySelectorAll<HTMLInputElement>('input[type="radio"]:not([disabled])')).filter((r) => r.name === el.name);
  const checked = group.find((r) => r.checked);
  return checked ? checked === el : group[0] === el;
}

export function focusableIn(root: HTMLElement): HTMLElement[] {
  return Array.from(root.querySelectorAll<HTMLElement>(FOCUSABLE)).filter((el) => isTabStop(el, root));
}

// Gives focus back after a dialog closes: to the opener, or, when the dialog's
// action took the opener away (a deleted row's Delete button), to the first
// control of the nearest part of the page that is still there.
function restoreFocus(opener: HTMLElement | null, ancestors: HTMLElement[]): void {
  if (opener?.isConnected) {
    opener.focus();
    return;
  }
  for (const el of ancestors) {
    if (!el.isConnected) continue;
    const target = focusableIn(el)[0];
    if (target !== undefined) {
      target.focus();
      return;
    }
  }
}

function ancestorsOf(el: HTMLElement | null): HTMLElement[] {
  const chain: HTMLElement[] = [];
  for (let node = el?.parentElement ?? null; node !== null && node !== document.body; node = node.parentElement) chain.push(node);
  return chain;
}

// Open dialogs, innermost last: only the innermost answers the keyboard.
const openStack: HTMLElement[] = [];

export function Dialog({
  open = true,
  role = 'dialog',
  labelledBy,
  describedBy,
  className,
  as = 'div',
  onSubmit,
  noValidate,
  onKeyDown,
  onClose,
  dismissible = true,
  closeOnBackdrop = false,
  initialFocus = 'content',
  children,
}: DialogProps) {
  const backdropRef = useRef<HTMLDivElement>(null);
  const panelRef = useRef<HTMLElement | null>(null);
  // Read by the document listener, so a re-render never needs to re-attach it.
  const latest = useRef({ onClose, dismissible });
  latest.current = { onClose, dismissible };

  useEffect(() => {
    if (!open) return;
    const backdrop = backdropRef.current;
    const panel = panelRef.current;
    if (backdrop === null || panel === null) return;
    const opener = document.activeElement instanceof HTMLElement && document.activeElement !== document.body ? document.activeElement : null;
    const openerAncestors = ancestorsOf(opener);

    const silenced = Array.from(document.body.children).filter(
      (el): el is HTMLElement => el instanceof HTMLElement && el !== backdrop && !el.hasAttribute('inert'),
    );
    for (const el of silenced) el.setAttribute('inert', '');
    openStack.push(panel);

    const first = initialFocus === 'panel' ? null : (panel.querySelector<HTMLElement>('input:not([disabled]):not([type="hidden"]), select:not([disabled]), textarea:not([disabled])') ?? focusableIn(panel)[0]);
    (first ?? panel).focus();

    function onDocumentKeyDown(event: globalThis.KeyboardEvent) {
      if (openStack[openStack.length - 1] !== panel || panel === null) return;
      if (event.key === 'Escape') {
        event.preventDefault();
        event.stopPropagation();
        if (latest.current.dismissible) latest.current.onClose();
        return;
      }
      if (event.key !== 'Tab') return;
      const items = focusableIn(panel);
      const active = document.activeElement;
      if (items.length === 0) {
        event.preventDefault();
        panel.focus();
        return;
      }
      const firstItem = items[0]!;
      const lastItem = items[items.length - 1]!;
      const inside = active instanceof Node && panel.contains(active);
      if (event.shiftKey && (!inside || active === firstItem || active === panel)) {
        event.preventDefault();
        lastItem.focus();
      } else if (!event.shiftKey && (!inside || active === lastItem)) {
        event.preventDefault();
        firstItem.focus();
      }
    }
    document.addEventListener('keydown', onDocumentKeyDown, true);

    return () => {
      document.removeEventListener('keydown', onDocumentKeyDown, true);
      const at = openStack.lastIndexOf(panel);
      if (at >= 0) openStack.splice(at, 1);
      for (const el of silenced) el.removeAttribute('inert');
      restoreFocus(opener, openerAncestors);
      // The action's own re-render may remove the opener a moment later.
      requestAnimationFrame(() => {
        if (document.activeElement === document.body || document.activeElement === null) restoreFocus(opener, openerAncestors);
      });
    };
    // The opener and the initial focus belong to the moment of opening only.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [open]);

  if (!open) return null;

  const panelProps = {
    className: `dialog-panel${className ? ` ${className}` : ''}`,
    role,
    'aria-modal': true,
    'aria-labelledby': labelledBy,
    'aria-describedby': describedBy,
    tabIndex: -1,
    onKeyDown,
  } as const;

  return createPortal(
    <div
      ref={backdropRef}
      className="dialog-backdrop"
      onMouseDown={(e) => closeOnBackdrop && e.target === e.currentTarget && latest.current.dismissible && onClose()}
    >
      {as === 'form' ? (
        <form ref={(el) => void (panelRef.current = el)} {...panelProps} onSubmit={onSubmit} noValidate={noValidate}>
          {children}
        </form>
      ) : (
        <div ref={(el) => void (panelRef.current = el)} {...panelProps}>
          {children}
        </div>
      )}
    </div>,
    document.body,
  );
}
