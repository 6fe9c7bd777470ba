// A number field of the cart panel that applies on leaving it (Enter
// leaves it too): text that is not a number, or the figure unchanged, goes
// back to the cart's figure; anything else goes to the core, whose answer
// the field then shows (the old figure again when the core refused it).
import { useEffect, useState } from 'react';

export interface AmountFieldProps {
  value: number;
  label?: string;
  className: string;
  inputMode: 'numeric' | 'decimal';
  /** An empty field means 0 (the discount) rather than "no change". */
  emptyIsZero?: boolean;
  /** Resolves to whether the core took the figure; a refused one leaves the field. */
  onCommit(value: number): Promise<boolean>;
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
    void onCommit(typed).then((accepted) => {
      if (!accepted) setText(String(value));
    });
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
