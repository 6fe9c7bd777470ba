// Form fields of the Setup cards and the store wizard: a label, the control,
// and the core's message for that field right beside it.
import { useId, type ComponentType, type ReactNode, type Ref } from 'react';

export interface PinFieldProps {
  value: string;
  onChange: (value: string) => void;
  label?: string;
  disabled?: boolean;
  describedBy?: string;
}
/** The sign-in page's PIN boxes, handed in by the page root. */
export type PinField = ComponentType<PinFieldProps>;

export function FieldError({ id, message }: { id: string; message: string | undefined }) {
  if (!message) return null;
  return (
    <span id={id} className="field-error" role="alert">
      {message}
    </span>
  );
}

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

export function TextField({ label, value, onChange, error, type = 'text', autoComplete, autoFocus, disabled, placeholder, inputRef }: TextFieldProps) {
  const id = useId();
  return (
    <div className="field">
      <label className="field-label" htmlFor={id}>
        {label}
      </label>
      <input
        id={id}
        ref={inputRef}
        type={type}
        value={value}
        onChange={(e) => onChange(e.target.value)}
        aria-invalid={error ? true : undefined}
        aria-describedby={error ? `${id}-error` : undefined}
        autoComplete={autoComplete ?? 'off'}
        autoFocus={autoFocus}
        disabled={disabled}
        placeholder={placeholder}
        spellCheck={false}
      />
      <FieldError id={`${id}-error`} message={error} />
    </div>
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
    <div className="field">
      <label className="field-label" htmlFor={id}>
        {label}
      </label>
      <select
        id={id}
        value={value}
        onChange={(e) => onChange(e.target.value)}
        aria-invalid={error ? true : undefined}
        aria-describedby={error ? `${id}-error` : undefined}
        autoFocus={autoFocus}
      >
        {options.map((o) => (
          <option key={o.value} value={o.value}>
            {o.label}
          </option>
        ))}
      </select>
      <FieldError id={`${id}-error`} message={error} />
    </div>
  );
}

export function PinEntry({ Pin, value, onChange, error, disabled }: { Pin: PinField; value: string; onChange: (v: string) => void; error?: string | undefined; disabled?: boolean }) {
  const errorId = useId();
  return (
    <div className="field">
      <span className="field-label">Secure PIN</span>
      <Pin value={value} onChange={onChange} label="Secure PIN" disabled={disabled} {...(error ? { describedBy: errorId } : {})} />
      <FieldError id={errorId} message={error} />
    </div>
  );
}

export function SubmitButton({ busy, children }: { busy: boolean; children: ReactNode }) {
  return (
    <button type="submit" className="btn btn-primary auth-submit" disabled={busy} aria-busy={busy}>
      {busy && <span className="spinner" aria-hidden="true" />}
      {children}
    </button>
  );
}
