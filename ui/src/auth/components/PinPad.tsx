// The on-screen keypad for touch screens: 1-9, 0 and a delete key. Each
// press edits the PIN; the fourth digit completes it. While the PIN is
// checked or locked out the keys refuse presses but keep focus (the key
// that completed the PIN is the one holding it).
import { digitsOnly, PIN_LENGTH } from './PinInput';

export interface PinPadProps {
  value: string;
  onChange: (value: string) => void;
  onComplete?: (value: string) => void;
  disabled?: boolean;
}

const KEYS = ['1', '2', '3', '4', '5', '6', '7', '8', '9'];

/** True on devices whose main pointer is a finger. */
export function isTouchDevice(): boolean {
  if (typeof window === 'undefined') return false;
  if (typeof window.matchMedia === 'function' && window.matchMedia('(pointer: coarse)').matches) return true;
  return typeof navigator !== 'undefined' && (navigator.maxTouchPoints ?? 0) > 0;
}

export function PinPad({ value, onChange, onComplete, disabled = false }: PinPadProps) {
  const refused = disabled ? { 'aria-disabled': true as const } : {};
  function press(digit: string) {
    if (disabled || value.length >= PIN_LENGTH) return;
    const next = digitsOnly(value + digit);
    onChange(next);
    if (next.length === PIN_LENGTH) onComplete?.(next);
  }
  return (
    <div className="pin-pad" role="group" aria-label="Keypad">
      {KEYS.map((k) => (
        <button key={k} type="button" className="pin-pad-key" {...refused} onClick={() => press(k)}>
          {k}
        </button>
      ))}
      <span className="pin-pad-spacer" />
      <button type="button" className="pin-pad-key" {...refused} onClick={() => press('0')}>
        0
      </button>
      <button
        type="button"
        className="pin-pad-key pin-pad-delete"
        aria-label="Delete digit"
        {...(disabled || value.length === 0 ? { 'aria-disabled': true } : {})}
        onClick={() => !disabled && value !== '' && onChange(value.slice(0, -1))}
      >
        {'\u232B'}
      </button>
    </div>
  );
}
