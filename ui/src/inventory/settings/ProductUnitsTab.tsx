// The "Product Units" settings tab: the store's own units, which can be added
// and removed, and the built-in list. Whether a typed unit already exists
// (ignoring case, built in or the store's own) is the core's answer.
import { useQueryClient } from '@tanstack/react-query';
import { useRef, useState, type FormEvent } from 'react';
import { toBridgeError } from '../../lib/errors';
import { notify } from '../../lib/notices';
import { invalidateTables } from '../../lib/queryClient';
import { addCustomUnit, removeCustomUnit, useUnitOptions } from '../api/inventory';

export function ProductUnitsTab() {
  const client = useQueryClient();
  const units = useUnitOptions();
  const input = useRef<HTMLInputElement>(null);
  const [name, setName] = useState('');
  const [busy, setBusy] = useState(false);

  async function run(step: () => Promise<unknown>) {
    setBusy(true);
    try {
      await step();
      await invalidateTables(client, ['stores']);
    } catch (reason) {
      notify({ kind: 'error', message: toBridgeError(reason).message });
    } finally {
      setBusy(false);
    }
  }

  function submit(event: FormEvent) {
    event.preventDefault();
    if (busy) return;
    if (name.trim() === '') return;
    void run(async () => {
      await addCustomUnit(name);
      setName('');
    });
  }

  const custom = units.data?.customUnits ?? [];
  return (
    <section className="inv-settings" aria-labelledby="inv-units-title">
      <header>
        <h2 id="inv-units-title">Product Units</h2>
        <p className="inv-muted">Add custom selling or pack units for your products, on top of the built-in list.</p>
      </header>
      <form className="inv-inline" onSubmit={submit}>
        <label className="inv-field inv-grow">
          <span className="sr-only">New unit</span>
          <input ref={input} value={name} placeholder="e.g. Carton, Roll, Sachet" onChange={(e) => setName(e.target.value)} />
        </label>
        <button type="submit" className="btn btn-primary" disabled={busy}>
          Save
        </button>
      </form>
      <h3>Your custom units</h3>
      {units.data === undefined ? (
        <p aria-busy="true">Loading…</p>
      ) : custom.length === 0 ? (
        <div className="inv-empty-small">
          <p className="inv-muted">No custom units added yet</p>
          <button type="button" className="btn" onClick={() => input.current?.focus()}>
            Add Unit
          </button>
        </div>
      ) : (
        <ul className="inv-chips" aria-label="Your custom units">
          {custom.map((unit) => (
            <li key={unit} className="inv-chip">
              {unit}
              <button type="button" className="btn btn-ghost" aria-label={`Remove ${unit}`} disabled={busy} onClick={() => void run(() => removeCustomUnit(unit))}>
                ✕
              </button>
            </li>
          ))}
        </ul>
      )}
      <h3>Built-in units</h3>
      <p className="inv-muted">Always available, no need to add these yourself.</p>
      <ul className="inv-chips" aria-label="Built-in units">
        {(units.data?.builtInUnits ?? []).map((unit) => (
          <li key={unit} className="inv-chip">
            {unit}
          </li>
        ))}
      </ul>
    </section>
  );
}
