// The 4-digit PIN entry: four boxes drawn over one numeric field, so the
// keyboard, a wedge keypad, pasting and screen readers all see a single
// "PIN" field, and typing fills the boxes left to right. Only digits are
// taken. `onComplete` runs when the fourth digit arrives. While the PIN is
// being checked or the user is locked out the field refuses input but keeps
// focus (read-only and aria-disabled): a disabled field would drop focus to
// the page and the user would have to find it again to retry.
import { useEffect, useRef } from 'react';

export const PIN_LENGTH = 4;

export interface PinInputProps {
  value: string;
  onChange: (value: string) => void;
  onComplete?: (value: string) => void;
  label?: string;
  disabled?: boolean;
  /** Plays the 500 ms shake of a refused PIN. */
  shake?: boolean;
  autoFocus?: boolean;
  /** Id of the text that describes the field (an error, a lockout). */
  describedBy?: string;
}

export function digitsOnly(text: string): string {
  return text.replace(/\D/g, '').slice(0, PIN_LENGTH);
}

export function PinInput({
  value,
  onChange,
  onComplete,
  label = 'PIN',
  disabled = false,
  shake = false,
  autoFocus = false,
  describedBy,
}: PinInputProps) {
  const inputRef = useRef<HTMLInputElement>(null);

  useEffect(() => {
    if (autoFocus) inputRef.current?.focus();
  }, [autoFocus]);

  return (
    <div className={shake ? 'pin-input pin-shake' : 'pin-input'}>
      <input
        ref={inputRef}
        className="pin-input-field"
        type="password"
        inputMode="numeric"
        pattern="[0-9]*"
        autoComplete="off"
        maxLength={PIN_LENGTH}
        aria-label={label}
        {...(describedBy !== undefined ? { 'aria-describedby': describedBy } : {})}
        value={value}
        readOnly={disabled}
        {...(disabled ? { 'aria-disabled': true } : {})}
        onChange={(event) => {
          if (disabled) return;
          const next = digitsOnly(event.target.value);
          onChange(next);
          if (next.length === PIN_LENGTH && next !== value) onComplete?.(next);
        }}
      />
      <div className="pin-boxes" aria-hidden="true">
        {Array.from({ length: PIN_LENGTH }, (_, i) => (
          <span
            key={i}
            className={[
              'pin-box',
              i < value.length ? 'pin-box-filled' : '',
              i === Math.min(value.length, PIN_LENGTH - 1) && !disabled ? 'pin-box-next' : '',
            ].join(' ')}
          >
            {i < value.length ? '\u2022' : ''}
          </span>
        ))}
      </div>
    </div>
  );
}
