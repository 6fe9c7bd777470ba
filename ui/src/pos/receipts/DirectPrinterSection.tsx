// This device's direct receipt printer: where the core sends the receipt's
// printer bytes after a sale, and whether it opens the cash drawer. The core
// checks the path, host and port and says what is wrong with them.
import { useEffect, useId, useState } from 'react';
import { busyProps } from '../../shared/a11y/busy';
import { SelectField, TextField } from '../../shared/forms/fields';
import { toBridgeError } from '../../lib/errors';
import { notify } from '../../lib/notices';
import { testDirectPrinter, useDirectPrinter, useSaveDirectPrinter, type DirectPrinterSetup, type PrinterMode } from './api';

const MODE_CHOICES = [
  { value: 'off', label: 'Off' },
  { value: 'device', label: 'USB device' },
  { value: 'network', label: 'Network' },
  { value: 'cups', label: 'CUPS queue' },
];

export function DirectPrinterSection({ editable }: { editable: boolean }) {
  const headingId = useId();
  const kickId = useId();
  const printer = useDirectPrinter();
  const save = useSaveDirectPrinter();
  const [draft, setDraft] = useState<DirectPrinterSetup | null>(null);
  const [field, setField] = useState<{ name: string; message: string } | null>(null);
  const [testing, setTesting] = useState(false);

  useEffect(() => {
    if (printer.data !== undefined && draft === null) {
      const { cupsAvailable: _c, queues: _q, ...setup } = printer.data;
      setDraft(setup);
    }
  }, [printer.data, draft]);

  if (printer.isError) return null;
  if (draft === null || printer.data === undefined) return null;
  const { cupsAvailable, queues } = printer.data;
  const set = <K extends keyof DirectPrinterSetup>(key: K) => (value: DirectPrinterSetup[K]) => setDraft({ ...draft, [key]: value });
  const errorFor = (name: string) => (field?.name === name ? field.message : undefined);

  async function submit() {
    if (save.isPending || draft === null) return;
    setField(null);
    try {
      await save.mutateAsync(draft);
      notify({ kind: 'success', message: 'Receipt printer saved' });
    } catch (reason) {
      const error = toBridgeError(reason);
      if (error.field !== undefined) setField({ name: error.field, message: error.message });
      else notify({ kind: 'error', message: error.message });
    }
  }

  async function test() {
    if (testing) return;
    setTesting(true);
    try {
      await testDirectPrinter();
      notify({ kind: 'success', message: 'Test page sent to the receipt printer' });
    } catch (reason) {
      notify({ kind: 'error', message: toBridgeError(reason).message });
    } finally {
      setTesting(false);
    }
  }

  const modes = cupsAvailable ? MODE_CHOICES : MODE_CHOICES.filter((m) => m.value !== 'cups' || draft.mode === 'cups');
  return (
    <section className="settings-card" aria-labelledby={headingId}>
      <div className="settings-card-head">
        <div>
          <h2 id={headingId}>Direct receipt printer</h2>
          <p className="settings-card-description">This device only: print receipts straight to a receipt printer, without the print dialog.</p>
        </div>
      </div>
      {!editable ? (
        <p>{MODE_CHOICES.find((m) => m.value === draft.mode)?.label ?? draft.mode}</p>
      ) : (
        <div className="settings-form two-columns">
          <SelectField label="Printer connection" value={draft.mode} options={modes} error={errorFor('mode')} onChange={(v) => set('mode')(v as PrinterMode)} />
          {draft.mode === 'device' && (
            <TextField label="Device path" value={draft.devicePath} placeholder="/dev/usb/lp0" error={errorFor('devicePath')} onChange={set('devicePath')} />
          )}
          {draft.mode === 'network' && (
            <>
              <TextField label="Printer address" value={draft.host} placeholder="192.168.1.50" error={errorFor('host')} onChange={set('host')} />
              <TextField
                label="Port"
                type="number"
                inputMode="numeric"
                value={String(draft.port)}
                min={1}
                max={65535}
                error={errorFor('port')}
                onChange={(v) => set('port')(Number(v))}
              />
            </>
          )}
          {draft.mode === 'cups' && (
            <SelectField
              label="Print queue"
              value={draft.queue}
              error={errorFor('queue')}
              options={[{ value: '', label: 'Choose a queue' }, ...queues.map((q) => ({ value: q, label: q }))]}
              onChange={set('queue')}
            />
          )}
          {draft.mode !== 'off' && (
            <>
              <TextField
                label="Characters per line"
                type="number"
                inputMode="numeric"
                value={String(draft.columns)}
                error={errorFor('columns')}
                onChange={(v) => set('columns')(Number(v))}
              />
              <div className="form-field">
                <label htmlFor={kickId} className="checkbox-row">
                  <input id={kickId} type="checkbox" checked={draft.drawerKick} onChange={(e) => set('drawerKick')(e.target.checked)} />{' '}
                  Open cash drawer after cash sales
                </label>
              </div>
            </>
          )}
          <div className="settings-form-actions">
            {printer.data.mode !== 'off' && (
              <button type="button" className="btn" {...busyProps(testing)} onClick={() => void test()}>
                Print test page
              </button>
            )}
            <button type="button" className="btn btn-primary" {...busyProps(save.isPending)} onClick={() => void submit()}>
              Save printer
            </button>
          </div>
        </div>
      )}
    </section>
  );
}
