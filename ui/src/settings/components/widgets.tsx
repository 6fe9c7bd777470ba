// Small building blocks of the settings tabs: a titled card, a switch row,
// a read-only value row and a modal form dialog. A control whose save is
// running is marked busy, never disabled, so keyboard focus stays on it.
import { useId, type FormEvent, type ReactNode } from 'react';
import { busyProps } from '../../shared/a11y/busy';
import { Dialog } from '../../shared/dialog/Dialog';
export { SwitchRow } from '../../shared/forms/SwitchRow';

export function Card({
  title,
  description,
  actions,
  id,
  highlighted = false,
  children,
}: {
  title: string;
  description?: ReactNode;
  actions?: ReactNode;
  id?: string;
  highlighted?: boolean;
  children?: ReactNode;
}) {
  const headingId = useId();
  return (
    <section className={highlighted ? 'settings-card highlighted' : 'settings-card'} aria-labelledby={headingId} {...(id ? { id } : {})}>
      <div className="settings-card-head">
        <div>
          <h2 id={headingId}>{title}</h2>
          {description !== undefined && <p className="settings-card-description">{description}</p>}
        </div>
        {actions !== undefined && <div className="settings-card-actions">{actions}</div>}
      </div>
      {children}
    </section>
  );
}

export function ValueRow({ label, value, help }: { label: string; value: ReactNode; help?: string }) {
  return (
    <div className="value-row">
      <dt>{label}</dt>
      <dd>
        {value === null || value === undefined || value === '' ? <span className="not-set">Not set</span> : value}
        {help !== undefined && <span className="field-help">{help}</span>}
      </dd>
    </div>
  );
}

export function FormDialog({
  open,
  title,
  description,
  submitLabel,
  busy = false,
  onSubmit,
  onClose,
  children,
}: {
  open: boolean;
  title: string;
  description?: string;
  submitLabel: string;
  busy?: boolean;
  onSubmit: () => void;
  onClose: () => void;
  children: ReactNode;
}) {
  const titleId = useId();
  function submit(event: FormEvent) {
    event.preventDefault();
    if (!busy) onSubmit();
  }
  return (
    <Dialog open={open} as="form" className="form-dialog" labelledBy={titleId} onSubmit={submit} onClose={onClose} dismissible={!busy}>
      <h2 id={titleId} className="dialog-title">
        {title}
      </h2>
      {description !== undefined && <p className="dialog-description">{description}</p>}
      <div className="form-dialog-body">{children}</div>
      <div className="dialog-actions">
        <button type="button" className="btn" onClick={() => !busy && onClose()} {...(busy ? { 'aria-disabled': true } : {})}>
          Cancel
        </button>
        <button type="submit" className="btn btn-primary" {...busyProps(busy)}>
          {submitLabel}
        </button>
      </div>
    </Dialog>
  );
}

// The settings tabs draw their inputs with the form widget every screen shares.
export { TextField } from '../../shared/forms/fields';
