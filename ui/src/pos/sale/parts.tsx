// Small pieces the sale screen's dialogs and tabs share.
export function SearchField({ label, placeholder, value, onChange }: { label: string; placeholder: string; value: string; onChange(text: string): void }) {
  return (
    <input
      type="search"
      className="input"
      aria-label={label}
      placeholder={placeholder}
      value={value}
      onChange={(event) => onChange(event.target.value)}
    />
  );
}

export function CloseBar({ onClose }: { onClose(): void }) {
  return (
    <div className="dialog-actions">
      <button type="button" className="btn" onClick={onClose}>
        Close
      </button>
    </div>
  );
}
