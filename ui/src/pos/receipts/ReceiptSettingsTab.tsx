// The Receipt Settings tab: how printed documents look (store settings,
// saved together), this device's paper size (saved at once), a live preview
// the core draws from the unsaved values, and this device's direct printer.
// Whether the form may be edited is the core's answer.
import { useEffect, useId, useState } from 'react';
import { useEditFocus } from '../../shared/a11y/focus';
import { busyProps } from '../../shared/a11y/busy';
import { SelectField, TextField } from '../../shared/forms/fields';
import { SwitchRow } from '../../shared/forms/SwitchRow';
import { toBridgeError } from '../../lib/errors';
import { notify } from '../../lib/notices';
import {
  useReceiptDocument,
  useReceiptPaperSize,
  useReceiptSettings,
  useSaveReceiptSettings,
  type PaperSize,
  type ReceiptSettingsValues,
} from './api';
import { DirectPrinterSection } from './DirectPrinterSection';
import { ReceiptView } from './ReceiptView';

type Draft = Omit<ReceiptSettingsValues, 'logo_url'>;
type SwitchKey = 'show_logo_on_receipt' | 'show_phone_on_receipt' | 'show_address_on_receipt' | 'show_barcode_on_receipt' | 'hide_powered_by';

const PAPER_CHOICES = [
  { value: 'thermal', label: 'Thermal (80mm)' },
  { value: 'a4', label: 'A4 / Standard paper' },
];
const POSITION_CHOICES = [
  { value: 'above', label: 'Above' },
  { value: 'beside', label: 'Beside' },
];

function draftOf(values: ReceiptSettingsValues): Draft {
  const { logo_url: _logo, ...rest } = values;
  return { ...rest, receipt_logo_position: values.receipt_logo_position === 'beside' ? 'beside' : 'above' };
}

function Switch({ label, description, checked, editing, onText = 'Enabled', offText = 'Disabled', onChange }: {
  label: string;
  description?: string;
  checked: boolean;
  editing: boolean;
  onText?: string;
  offText?: string;
  onChange: (on: boolean) => void;
}) {
  return (
    <SwitchRow label={label} description={description} checked={checked} onChange={onChange}
      {...(editing ? {} : { stateText: checked ? onText : offText })} />
  );
}

function Shown({ label, value, empty, help }: { label: string; value: string | null; empty: string; help?: string }) {
  return (
    <div className="value-row">
      <dt>{label}</dt>
      <dd>
        {value === null || value === '' ? <span className="not-set">{empty}</span> : value}
        {help !== undefined && <span className="field-help">{help}</span>}
      </dd>
    </div>
  );
}

function Preview({ draft, paperSize }: { draft: Draft | null; paperSize: PaperSize }) {
  const headingId = useId();
  const doc = useReceiptDocument(
    draft === null ? null : { source: { sample: true }, documentType: 'receipt', paperSize, profileOverride: { ...draft } },
  );
  return (
    <section className="receipt-preview" aria-labelledby={headingId}>
      <h3 id={headingId}>Live Preview — {paperSize === 'a4' ? 'A4' : '80mm roll'}</h3>
      <div className={`receipt-preview-frame receipt-preview-${paperSize}`}>
        <div className="receipt-preview-page">{doc.data !== undefined && <ReceiptView document={doc.data} />}</div>
      </div>
      {doc.isError && <p role="alert">{toBridgeError(doc.error).message}</p>}
    </section>
  );
}

export function ReceiptSettingsTab() {
  const headingId = useId();
  const settings = useReceiptSettings();
  const save = useSaveReceiptSettings();
  const { paperSize, setPaperSize } = useReceiptPaperSize();
  const [editing, setEditing] = useState(false);
  const [draft, setDraft] = useState<Draft | null>(null);
  const { editRef, formRef } = useEditFocus<HTMLDivElement>(editing);
  const values = settings.data?.values;

  // Until editing starts the preview follows what is saved.
  useEffect(() => {
    if (!editing && values !== undefined) setDraft(draftOf(values));
  }, [editing, values]);

  if (settings.isPending) return <p>Loading receipt settings…</p>;
  if (settings.isError || values === undefined) return <p role="alert">{toBridgeError(settings.error).message}</p>;
  const shown = draft ?? draftOf(values);
  const set = <K extends keyof Draft>(key: K) => (value: Draft[K]) => setDraft({ ...shown, [key]: value });
  const flag = (key: SwitchKey) => shown[key] === 1;
  const toggle = (key: SwitchKey) => (on: boolean) => set(key)(on ? 1 : 0);

  async function changePaper(size: string) {
    try {
      await setPaperSize(size === 'a4' ? 'a4' : 'thermal');
    } catch (reason) {
      notify({ kind: 'error', message: toBridgeError(reason).message });
    }
  }

  async function submit() {
    if (save.isPending) return;
    try {
      const answer = await save.mutateAsync({ ...shown });
      notify({ kind: 'success', message: answer.message ?? 'Receipt settings updated' });
      setEditing(false);
    } catch (reason) {
      notify({ kind: 'error', message: toBridgeError(reason).message });
    }
  }

  return (
    <>
      <section className="settings-card receipt-settings" aria-labelledby={headingId}>
        <div className="settings-card-head">
          <div>
            <h2 id={headingId}>Receipt Customization</h2>
            <p className="settings-card-description">Configure how your printed receipts look.</p>
          </div>
          {settings.data.editable && !editing && (
            <div className="settings-card-actions">
              <button ref={editRef} type="button" className="btn" aria-label="Edit receipt settings" onClick={() => setEditing(true)}>
                {'\u270E'}
              </button>
            </div>
          )}
        </div>
        <div className="receipt-settings-body">
          <div ref={formRef} className="receipt-settings-fields">
            {editing ? (
              <SelectField label="Printer Paper Size" value={paperSize} options={PAPER_CHOICES} onChange={(v) => void changePaper(v)} />
            ) : (
              <dl>
                <Shown label="Printer Paper Size" value={PAPER_CHOICES.find((c) => c.value === paperSize)!.label} empty="" />
              </dl>
            )}
            <p className="field-help">This device only: a receipt printer is a property of this terminal, not your account.</p>
            <div className="receipt-logo-field">
              <span className="form-field-label">Store Logo</span>
              {values.logo_url ? <img className="receipt-logo-preview" src={values.logo_url} alt="Store logo" /> : <span className="not-set">Not set</span>}
              <span className="field-help">Managed under Business Information above.</span>
            </div>
            {editing ? (
              <>
                <TextField
                  label="Tagline (Optional)"
                  value={shown.receipt_tagline ?? ''}
                  placeholder="e.g. Your trusted neighborhood pharmacy"
                  onChange={set('receipt_tagline')}
                />
                <TextField
                  label="Footer Message 1 (Optional)"
                  value={shown.receipt_header ?? ''}
                  placeholder="e.g. Thanks for your patronage!"
                  help="Add custom text like your Tax Identification Number, return policy, or a 'Thank You' message to print on all receipts."
                  onChange={set('receipt_header')}
                />
                <TextField
                  label="Footer Message 2"
                  value={shown.receipt_footer ?? ''}
                  placeholder="e.g. No refund after 24 hours"
                  help="Printed at the bottom of every receipt. Clear it to print no footer at all."
                  onChange={set('receipt_footer')}
                />
              </>
            ) : (
              <dl>
                <Shown label="Tagline (Optional)" value={shown.receipt_tagline} empty="Not set" />
                <Shown label="Footer Message 1 (Optional)" value={shown.receipt_header} empty="Not set" />
                <Shown label="Footer Message 2" value={shown.receipt_footer} empty="Not printed" />
              </dl>
            )}
            <Switch
              label="Show Logo on Receipt"
              description="Display store logo at the top"
              checked={flag('show_logo_on_receipt')}
              editing={editing}
              onChange={(on) => {
                if (on && !values.logo_url) notify({ kind: 'warning', message: 'Please upload a store logo first.' });
                toggle('show_logo_on_receipt')(on);
              }}
            />
            {flag('show_logo_on_receipt') &&
              (editing ? (
                <SelectField
                  label="Logo Position"
                  value={shown.receipt_logo_position === 'beside' ? 'beside' : 'above'}
                  options={POSITION_CHOICES}
                  onChange={(v) => set('receipt_logo_position')(v)}
                />
              ) : (
                <dl>
                  <Shown label="Logo Position" value={shown.receipt_logo_position === 'beside' ? 'Beside' : 'Above'} empty="" help="Above the store name, or beside it" />
                </dl>
              ))}
            {editing && flag('show_logo_on_receipt') && <p className="field-help">Above the store name, or beside it</p>}
            <Switch label="Show Phone" description="Include phone number on receipt" checked={flag('show_phone_on_receipt')} editing={editing} onChange={toggle('show_phone_on_receipt')} />
            <Switch label="Show Address" description="Include store address on receipt" checked={flag('show_address_on_receipt')} editing={editing} onChange={toggle('show_address_on_receipt')} />
            <Switch
              label="Show Barcode"
              description="Print the scannable code at the foot of the receipt"
              checked={flag('show_barcode_on_receipt')}
              editing={editing}
              onChange={toggle('show_barcode_on_receipt')}
            />
            <Switch
              label="Hide Powered By"
              description="The “Powered by” line at the foot of the receipt"
              checked={flag('hide_powered_by')}
              editing={editing}
              onText="Hidden"
              offText="Shown"
              onChange={toggle('hide_powered_by')}
            />
            {editing && (
              <div className="settings-form-actions">
                <button type="button" className="btn" onClick={() => setEditing(false)}>
                  Cancel
                </button>
                <button type="button" className="btn btn-primary" {...busyProps(save.isPending)} onClick={() => void submit()}>
                  Save Receipt Settings
                </button>
              </div>
            )}
          </div>
          <Preview draft={shown} paperSize={paperSize} />
        </div>
      </section>
      <DirectPrinterSection editable={settings.data.editable} />
    </>
  );
}
