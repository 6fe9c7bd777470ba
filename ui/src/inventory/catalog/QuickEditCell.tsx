// One in-row quick edit of the catalogue: the value as a button; pressing it
// opens an input in place, Enter or leaving the field saves, Escape keeps the
// value. Whether the cell may be edited at all is the core's answer; the
// core also checks the value and the permission again when it is saved.
import { useId, useRef, useState, type KeyboardEvent } from 'react';

export interface QuickEditCellProps {
  /** What the cell shows while not editing. */
  display: string;
  /** The value the input starts with. */
  initial: string;
  label: string;
  editable: boolean;
  inputMode?: 'decimal' | 'numeric' | 'text';
  /** Suggestions for a text cell (the category names). */
  options?: readonly string[];
  className?: string;
  /** Resolves once saved; rejects to keep the input open. */
  onSave: (text: string) => Promise<void>;
}

export function QuickEditCell({ display, initial, label, editable, inputMode = 'text', options, className, onSave }: QuickEditCellProps) {
  const [editing, setEditing] = useState(false);
  const [text, setText] = useState(initial);
  const [saving, setSaving] = useState(false);
  // Enter and the blur that follows it must not send the edit twice.
  const busy = useRef(false);
  const listId = useId();

  if (!editable) return <span className={className}>{display}</span>;
  if (!editing)
    return (
      <button
        type="button"
        className={`inv-cell-button${className ? ` ${className}` : ''}`}
        aria-label={`${label}: ${display}. Edit`}
        onClick={() => {
          setText(initial);
          setEditing(true);
        }}
      >
        {display}
      </button>
    );

  async function save() {
    if (busy.current) return;
    if (text === initial) {
      setEditing(false);
      return;
    }
    busy.current = true;
    setSaving(true);
    try {
      await onSave(text);
      setEditing(false);
    } catch {
      // The caller has shown why; the input stays open with what was typed.
    } finally {
      busy.current = false;
      setSaving(false);
    }
  }

  function onKeyDown(event: KeyboardEvent<HTMLInputElement>) {
    if (event.key === 'Enter') {
      event.preventDefault();
      void save();
    } else if (event.key === 'Escape') {
      event.preventDefault();
      event.stopPropagation();
      setEditing(false);
    }
  }

  return (
    <>
      <input
        className="inv-cell-input"
        aria-label={label}
        value={text}
        inputMode={inputMode}
        autoFocus
        readOnly={saving}
        aria-busy={saving || undefined}
        list={options ? listId : undefined}
        onChange={(e) => setText(e.target.value)}
        onKeyDown={onKeyDown}
        onBlur={() => void save()}
      />
      {options && (
        <datalist id={listId}>
          {options.map((o) => (
            <option key={o} value={o} />
          ))}
        </datalist>
      )}
    </>
  );
}
