// A modal question before a destructive or lasting action. Focus starts on
// the dialog so the question is read out whole; Enter confirms unless a
// focused button says otherwise.
import { useId, useRef, type KeyboardEvent, type ReactNode } from 'react';
import { busyProps } from '../a11y/busy';
import { Dialog } from './Dialog';

export interface ConfirmDialogProps {
  open: boolean;
  title: string;
  description: ReactNode;
  confirmLabel: string;
  cancelLabel?: string;
  destructive?: boolean;
  /** While true (the confirmed action is running) presses are ignored; the pressed button keeps focus. */
  busy?: boolean;
  onConfirm: () => void;
  onCancel: () => void;
}

export function ConfirmDialog({
  open,
  title,
  description,
  confirmLabel,
  cancelLabel = 'Cancel',
  destructive = false,
  busy = false,
  onConfirm,
  onCancel,
}: ConfirmDialogProps) {
  const titleId = useId();
  const descriptionId = useId();
  const confirmRef = useRef<HTMLButtonElement>(null);

  if (!open) return null;

  function onKeyDown(event: KeyboardEvent<HTMLElement>) {
    if (event.key !== 'Enter') return;
    const target = event.target as HTMLElement;
    // A focused button other than the confirm button answers for itself.
    if (target.tagName === 'BUTTON' && target !== confirmRef.current) return;
    event.preventDefault();
    if (!busy) onConfirm();
  }

  return (
    <Dialog
      role="alertdialog"
      labelledBy={titleId}
      describedBy={descriptionId}
      initialFocus="panel"
      closeOnBackdrop
      dismissible={!busy}
      onClose={onCancel}
      onKeyDown={onKeyDown}
    >
      <h2 id={titleId} className="dialog-title">
        {title}
      </h2>
      <div id={descriptionId} className="dialog-description">
        {description}
      </div>
      <div className="dialog-actions">
        <button type="button" className="btn" onClick={() => !busy && onCancel()} {...(busy ? { 'aria-disabled': true } : {})}>
          {cancelLabel}
        </button>
        <button
          ref={confirmRef}
          type="button"
          className={`btn ${destructive ? 'btn-danger' : 'btn-primary'}`}
          onClick={() => !busy && onConfirm()}
          {...busyProps(busy)}
        >
          {confirmLabel}
        </button>
      </div>
    </Dialog>
  );
}
