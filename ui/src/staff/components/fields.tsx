// The labelled inputs of the staff and cloud link dialogs: a text input and
// a select, each with the core's message for it beneath and an optional hint.
import { useId } from 'react';
import { FieldErrorText, fieldErrorProps } from '../../shared/forms/fieldErrors';

export interface FieldProps {
  label: string;
  value: string;
  onChange: (value: string) => void;
  error?: string | undefined;
  type?: string;
  help?: string;
  inputMode?: 'numeric';
  autoComplete?: string;
  maxLength?: number;
  placeholder?: string;
  className?: string;
}

export function Field({ label, value, onChange, error, type = 'text', help, inputMode, autoComplete, maxLength, placeholder, className }: FieldProps) {
  const id = useId();
  const errorId = useId();
  const helpId = useId();
  return (
    <div className="settings-field">
      <label className="settings-field-label" htmlFor={id}>
        {label}
      </label>
      <input
        id={id}
        type={type}
        value={value}
        {...(inputMode !== undefined ? { inputMode } : {})}
        {...(autoComplete !== undefined ? { autoComplete } : {})}
        {...(maxLength !== undefined ? { maxLength } : {})}
        {...(placeholder !== undefined ? { placeholder } : {})}
        {...(className !== undefined ? { className } : {})}
        {...fieldErrorProps(errorId, error, help !== undefined ? helpId : undefined)}
        onChange={(e) => onChange(e.target.value)}
      />
      <FieldErrorText id={errorId} message={error} />
      {help !== undefined && (
        <span id={helpId} className="field-help">
          {help}
        </span>
      )}
    </div>
  );
}

export function SelectField({
  label,
  value,
  onChange,
  error,
  options,
}: {
  label: string;
  value: string;
  onChange: (value: string) => void;
  error: string | undefined;
  options: { value: string; label: string }[];
}) {
  const id = useId();
  const errorId = useId();
  return (
    <div className="settings-field">
      <label className="settings-field-label" htmlFor={id}>
        {label}
      </label>
      <select id={id} value={value} {...fieldErrorProps(errorId, error)} onChange={(e) => onChange(e.target.value)}>
        {options.map((o) => (
          <option key={o.value} value={o.value}>
            {o.label}
          </option>
        ))}
      </select>
      <FieldErrorText id={errorId} message={error} />
    </div>
  );
}
