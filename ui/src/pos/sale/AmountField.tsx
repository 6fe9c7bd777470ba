// A number field of the cart panel that applies on leaving it (Enter
// leaves it too): text that is not a number, or the figure unchanged, goes
// back to the cart's figure; anything else goes to the core, whose answer
// the field then shows.
import { useEffect, useState } from 'react';

export interface AmountFieldProps {
  value: number;
  label?: string;
  className: string;
  inputMode: 'numeric' | 'decimal';
  /** An empty field means 0 (the discount) rather than "no change". */
  emptyIsZero?: boolean;
  onCommit(value: number): void;
}

export function AmountField({ value, label, className, inputMode, emptyIsZero = false, onCommit }: AmountFieldProps) {
  const [text, setText] = useState(String(value));
  useEffect(() => setText(String(value)), [value]);
  const commit = () => {
    const typed = text.trim() === '' && emptyIsZero ? 0 : text.trim() === '' ? Number.NaN : Number(text);
    if (!Number.isFinite(typed) || typed === value) {
      setText(String(value));
      return;
    }
    onCommit(typed);
  };
  return (
    <input
      className={className}
      inputMode={inputMode}
      {...(label !== undefined ? { 'aria-label': label } : {})}
      value={text}
      onChange={(event) => setText(event.target.value)}
      onBlur={commit}
      onKeyDown={(event) => {
        if (event.key === 'Enter') {
          event.preventDefault();
          commit();
        }
      }}
    />
  );
}
