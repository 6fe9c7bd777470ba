// Form fields of the Setup cards and the store wizard: a label, the control,
// and the core's message for that field right beside it.
import { useId, type ComponentType, type ReactNode, type Ref } from 'react';
import { busyProps } from '../../shared/a11y/busy';
import { FieldErrorText, fieldErrorProps } from '../../shared/forms/fieldErrors';

export interface PinFieldProps {
  value: string;
  onChange: (value: string) => void;
  label?: string;
  disabled?: boolean;
  describedBy?: string;
}
/** The sign-in page's PIN boxes, handed in by the page root. */
export type PinField = ComponentType<PinFieldProps>;

export interface TextFieldProps {
  label: string;
  value: string;
  onChange: (value: string) => void;
  error?: string | undefined;
  type?: 'text' | 'email' | 'password' | 'tel';
  autoComplete?: string;
  autoFocus?: boolean;
  disabled?: boolean;
  placeholder?: string;
  inputRef?: Ref<HTMLInputElement>;
}

/** A label, the control it names, and the core's message for it beneath. */
function Labelled({ id, label, error, children }: { id: string; label: string; error: string | undefined; children: ReactNode }) {
  return (
    <div className="field">
      <label className="field-label" htmlFor={id}>
        {label}
      </label>
      {children}
      <FieldErrorText id={`${id}-error`} message={error || undefined} />
    </div>
  );
}

export function TextField({ label, value, onChange, error, type = 'text', autoComplete, autoFocus, disabled, placeholder, inputRef }: TextFieldProps) {
  const id = useId();
  return (
    <Labelled id={id} label={label} error={error}>
      <input
        id={id}
        ref={inputRef}
        type={type}
        value={value}
        onChange={(e) => onChange(e.target.value)}
        {...fieldErrorProps(`${id}-error`, error || undefined)}
        autoComplete={autoComplete ?? 'off'}
        autoFocus={autoFocus}
        disabled={disabled}
        placeholder={placeholder}
        spellCheck={false}
      />
    </Labelled>
  );
}

export interface SelectFieldProps {
  label: string;
  value: string;
  onChange: (value: string) => void;
  options: ReadonlyArray<{ value: string; label: string }>;
  error?: string | undefined;
  autoFocus?: boolean;
}

export function SelectField({ label, value, onChange, options, error, autoFocus }: SelectFieldProps) {
  const id = useId();
  return (
    <Labelled id={id} label={label} error={error}>
      <select id={id} value={value} onChange={(e) => onChange(e.target.value)} {...fieldErrorProps(`${id}-error`, error || undefined)} autoFocus={autoFocus}>
        {options.map((o) => (
          <option key={o.value} value={o.value}>
            {o.label}
          </option>
        ))}
      </select>
    </Labelled>
  );
}

export function PinEntry({ Pin, value, onChange, error, disabled }: { Pin: PinField; value: string; onChange: (v: string) => void; error?: string | undefined; disabled?: boolean }) {
  const errorId = useId();
  return (
    <div className="field">
      <span className="field-label">Secure PIN</span>
      <Pin value={value} onChange={onChange} label="Secure PIN" disabled={disabled} {...(error ? { describedBy: errorId } : {})} />
      <FieldErrorText id={errorId} message={error || undefined} />
    </div>
  );
}

export function SubmitButton({ busy, children }: { busy: boolean; children: ReactNode }) {
  return (
    // Busy, never disabled: the pressed button keeps focus; the form ignores a second submit.
    <button type="submit" className="btn btn-primary auth-submit" {...busyProps(busy)}>
      {busy && <span className="spinner" aria-hidden="true" />}
      {children}
    </button>
  );
}
