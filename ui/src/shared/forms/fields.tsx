// The labelled inputs every form draws: a text input and a select, each with
// the core's message for it beneath (see fieldErrors.tsx) and an optional hint
// tied to the input, so a screen reader reads both with the label.
import { useId } from 'react';
import { FieldErrorText, fieldErrorProps } from './fieldErrors';

export interface TextFieldProps {
  label: string;
  value: string;
  /** Absent for a read-only value. */
  onChange?: (value: string) => void;
  /** The core's message for this field, shown beneath it. */
  error?: string | undefined;
  type?: string;
  help?: string;
  readOnly?: boolean;
  inputMode?: 'numeric';
  autoComplete?: string;
  placeholder?: string;
  list?: string;
  min?: number | string;
  max?: number | string;
  step?: string;
  maxLength?: number;
  className?: string;
}

export function TextField({
  label,
  value,
  onChange,
  error,
  type = 'text',
  help,
  readOnly = false,
  inputMode,
  autoComplete,
  placeholder,
  list,
  min,
  max,
  step,
  maxLength,
  className,
}: TextFieldProps) {
  const inputId = useId();
  const errorId = useId();
  const helpId = useId();
  return (
    <div className="form-field">
      <label className="form-field-label" htmlFor={inputId}>
        {label}
      </label>
      <input
        id={inputId}
        type={type}
        value={value}
        readOnly={readOnly}
        {...(inputMode !== undefined ? { inputMode } : {})}
        {...(autoComplete !== undefined ? { autoComplete } : {})}
        {...(placeholder !== undefined ? { placeholder } : {})}
        {...(list !== undefined ? { list } : {})}
        {...(min !== undefined ? { min } : {})}
        {...(max !== undefined ? { max } : {})}
        {...(step !== undefined ? { step } : {})}
        {...(maxLength !== undefined ? { maxLength } : {})}
        {...(className !== undefined ? { className } : {})}
        {...fieldErrorProps(errorId, error, help !== undefined ? helpId : undefined)}
        onChange={(e) => onChange?.(e.target.value)}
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
  error?: string | undefined;
  options: { value: string; label: string }[];
}) {
  const id = useId();
  const errorId = useId();
  return (
    <div className="form-field">
      <label className="form-field-label" htmlFor={id}>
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
