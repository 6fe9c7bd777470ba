// Field errors: a refusal the core ties to one input (BridgeError.field)
// is shown beside that input, not as a notice over the page. A form keeps
// one map of field -> message; `take` files a rejection under its field and
// tells the caller whether it did, so anything else still goes to a notice.
// The message is the core's own; the form decides nothing about it.
import { useCallback, useMemo, useState } from 'react';
import { toBridgeError } from '../../lib/errors';
import './forms.css';

export interface FieldErrors {
  /** The message for `field`, or undefined. */
  errorFor(field: string): string | undefined;
  /** Files `reason` under its field; false when it names none. */
  take(reason: unknown): boolean;
  /** Forgets one field's message (the user changed it) or, without a field, all. */
  clear(field?: string): void;
  /** Shows a message of the form's own beside `field` (an input rule of the widget itself). */
  set(field: string, message: string): void;
}

export function useFieldErrors(): FieldErrors {
  const [errors, setErrors] = useState<Readonly<Record<string, string>>>({});
  const set = useCallback((field: string, message: string) => setErrors((current) => ({ ...current, [field]: message })), []);
  const take = useCallback((reason: unknown) => {
    const { field, message } = toBridgeError(reason);
    if (field === undefined) return false;
    setErrors({ [field]: message });
    return true;
  }, []);
  const clear = useCallback((field?: string) => {
    setErrors((current) => {
      if (field === undefined) return Object.keys(current).length === 0 ? current : {};
      if (!(field in current)) return current;
      const { [field]: _gone, ...rest } = current;
      return rest;
    });
  }, []);
  return useMemo(() => ({ errorFor: (f: string) => errors[f], take, clear, set }), [errors, take, clear, set]);
}

/** The message under an input; give its id to the input's aria-describedby. */
export function FieldErrorText({ id, message }: { id: string; message: string | undefined }) {
  if (message === undefined) return null;
  return (
    <p id={id} className="field-error" role="alert">
      {message}
    </p>
  );
}

/** The attributes that tie an input to its error message. */
export function fieldErrorProps(errorId: string, message: string | undefined, helpId?: string) {
  const described = [message !== undefined ? errorId : undefined, helpId].filter(Boolean).join(' ');
  return {
    'aria-invalid': message !== undefined ? (true as const) : undefined,
    ...(described !== '' ? { 'aria-describedby': described } : {}),
  };
}
