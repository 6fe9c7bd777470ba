// A text box with a list of entries that contain what is typed (ignoring
// case), for the form's category, unit and suggestion fields. Typing is
// always allowed; when `createLabel` is given and the text matches no entry
// exactly, a first entry offers to take the typed text as a new one.
import { useId, useState, type KeyboardEvent } from 'react';

const MAX_SHOWN = 50;

export interface PickerProps {
  id: string;
  value: string;
  options: readonly string[];
  placeholder?: string;
  /** Shown in the list when there is no entry at all. */
  emptyText?: string;
  createLabel?: (text: string) => string;
  /** The create entry was chosen; without it, choosing it just keeps the text. */
  onCreate?: (text: string) => void;
  onChange: (text: string) => void;
}

interface Entry {
  key: string;
  label: string;
  value: string;
  create: boolean;
}

export function entriesFor(text: string, options: readonly string[], createLabel?: (text: string) => string): Entry[] {
  const needle = text.trim().toLowerCase();
  const matches = options.filter((o) => o.toLowerCase().includes(needle)).slice(0, MAX_SHOWN);
  const exact = options.some((o) => o.toLowerCase() === needle);
  const entries: Entry[] = matches.map((o) => ({ key: `o:${o}`, label: o, value: o, create: false }));
  if (createLabel !== undefined && needle !== '' && !exact) entries.unshift({ key: 'create', label: createLabel(text.trim()), value: text.trim(), create: true });
  return entries;
}

export function Picker({ id, value, options, placeholder, emptyText, createLabel, onCreate, onChange }: PickerProps) {
  const [open, setOpen] = useState(false);
  const [active, setActive] = useState(0);
  const listId = useId();
  const entries = open ? entriesFor(value, options, createLabel) : [];

  function choose(entry: Entry) {
    setOpen(false);
    if (entry.create && onCreate) onCreate(entry.value);
    else onChange(entry.value);
  }

  function onKeyDown(event: KeyboardEvent<HTMLInputElement>) {
    if (event.key === 'ArrowDown') {
      event.preventDefault();
      if (!open) setOpen(true);
      else setActive((a) => Math.min(a + 1, entries.length - 1));
    } else if (event.key === 'ArrowUp') {
      event.preventDefault();
      setActive((a) => Math.max(a - 1, 0));
    } else if (event.key === 'Enter' && open && entries[active]) {
      event.preventDefault();
      choose(entries[active]);
    } else if (event.key === 'Tab') setOpen(false);
  }

  const showEmpty = open && options.length === 0 && emptyText !== undefined && entries.length === 0;
  return (
    <div className="inv-picker">
      <input
        id={id}
        role="combobox"
        aria-expanded={open}
        aria-controls={listId}
        aria-autocomplete="list"
        aria-activedescendant={open && entries[active] ? `${listId}-${active}` : undefined}
        autoComplete="off"
        value={value}
        placeholder={placeholder}
        onChange={(e) => {
          onChange(e.target.value);
          setActive(0);
          setOpen(true);
        }}
        onFocus={() => setOpen(true)}
        onBlur={() => setOpen(false)}
        onKeyDown={onKeyDown}
      />
      {(entries.length > 0 || showEmpty) && (
        <ul id={listId} role="listbox" className="inv-picker-list">
          {showEmpty && <li className="inv-muted">{emptyText}</li>}
          {entries.map((entry, i) => (
            <li
              key={entry.key}
              id={`${listId}-${i}`}
              role="option"
              aria-selected={i === active}
              className={i === active ? 'active' : undefined}
              onMouseDown={(e) => {
                e.preventDefault();
                choose(entry);
              }}
            >
              {entry.label}
            </li>
          ))}
        </ul>
      )}
    </div>
  );
}
