// The General tab: the store's regional settings (currency, VAT, reseller
// commission) for holders of manage_store_settings, this device's light or
// dark appearance with the store's colour preset, and the sidebar's
// expand-on-hover preference of this device.
import { useState } from 'react';
import { toBridgeError } from '../../../lib/errors';
import { notify } from '../../../lib/notices';
import { useBusyAction } from '../../../shared/a11y/busy';
import { useEditFocus } from '../../../shared/a11y/focus';
import { SubmitForm } from '../../../shared/forms/SubmitForm';
import { useFieldErrors } from '../../../shared/forms/fieldErrors';
import { ThemeSwitch } from '../../../shared/theme/ThemeSwitch';
import { useHasPermission } from '../../../shared/session/authContext';
import { useStore } from '../../../shared/session/storeContext';
import { useSettingsOptions } from '../../api/options';
import { Card, SwitchRow, TextField, ValueRow } from '../widgets';

export const SIDEBAR_PEEK_KEY = 'sidebar_peek_enabled';

function readPeek(): boolean {
  try {
    return window.localStorage.getItem(SIDEBAR_PEEK_KEY) !== 'false';
  } catch {
    return true;
  }
}

/** A typed number, or `fallback` when it does not read as one. */
export function numberOr(text: string, fallback: number): number {
  const value = Number.parseFloat(text);
  return Number.isFinite(value) ? value : fallback;
}

export function GeneralTab() {
  const canEdit = useHasPermission('manage_store_settings');
  return (
    <div className="settings-stack">
      {canEdit && <RegionalSettings />}
      <Appearance />
      <SidebarPreference />
    </div>
  );
}

function RegionalSettings() {
  const { settings, updateStoreProfile } = useStore();
  const options = useSettingsOptions();
  const [editing, setEditing] = useState(false);
  const [currency, setCurrency] = useState('NGN');
  const [vat, setVat] = useState('');
  const [commission, setCommission] = useState('');
  const errors = useFieldErrors();
  const { editRef, formRef } = useEditFocus(editing);

  const currencies = options.data?.currencies ?? [];
  const code = settings?.currency ?? 'NGN';
  const shown = currencies.find((c) => c.code === code);

  function startEditing() {
    setCurrency(code);
    // The form starts from the value the view shows: the core's resolved
    // setting, which is 0 for a store that never set one.
    setVat(String(settings?.vat_percentage ?? 0));
    setCommission(String(settings?.reseller_commission_percentage ?? 0));
    errors.clear();
    setEditing(true);
  }

  const saving = useBusyAction(async () => {
    try {
      await updateStoreProfile({
        currency,
        vat_percentage: numberOr(vat, 0),
        reseller_commission_percentage: numberOr(commission, 0),
      });
      notify({ kind: 'success', message: 'Regional settings updated' });
      setEditing(false);
    } catch (reason) {
      if (!errors.take(reason)) notify({ kind: 'error', message: toBridgeError(reason).message });
    }
  });

  return (
    <Card
      title="Regional settings"
      description="Configure currency and locale defaults."
      actions={
        !editing && (
          <button ref={editRef} type="button" className="btn" onClick={startEditing}>
            Edit
          </button>
        )
      }
    >
      {editing ? (
        <SubmitForm ref={formRef} className="settings-form" onSubmit={() => void saving.run()} busy={saving.busy}>
          <label className="settings-field">
            <span className="settings-field-label">Currency</span>
            <select value={currency} onChange={(e) => setCurrency(e.target.value)}>
              {currencies.map((c) => (
                <option key={c.code} value={c.code}>
                  {c.name} ({c.symbol})
                </option>
              ))}
            </select>
          </label>
          <TextField
            label="VAT Percentage (%)"
            type="number"
            min={0}
            max={100}
            step="0.01"
            value={vat}
            onChange={(v) => {
              setVat(v);
              errors.clear('vat_percentage');
            }}
            error={errors.errorFor('vat_percentage')}
            help="This percentage is added on top of every sale's subtotal at checkout; it is not deducted from your product prices. Leave this at 0 (the default) if you don't want to charge VAT, or if your prices already include it."
          />
          <TextField
            label="Reseller Commission (%)"
            type="number"
            min={0}
            max={100}
            step="0.01"
            value={commission}
            onChange={(v) => {
              setCommission(v);
              errors.clear('reseller_commission_percentage');
            }}
            error={errors.errorFor('reseller_commission_percentage')}
            help="Leave at 0 if you don't run reseller sales."
          />
          <div className="settings-form-actions">
            <button type="button" className="btn" onClick={() => !saving.busy && setEditing(false)}>
              Cancel
            </button>
            <button type="submit" className="btn btn-primary" {...saving.busyProps}>
              Save Regional Settings
            </button>
          </div>
        </SubmitForm>
      ) : (
        <dl className="value-list">
          <ValueRow label="Currency" value={shown ? `${shown.name} (${shown.symbol})` : code} />
          <ValueRow label="VAT Percentage" value={`${settings?.vat_percentage ?? 0}%`} />
          <ValueRow label="Reseller Commission" value={`${settings?.reseller_commission_percentage || 0}%`} />
        </dl>
      )}
    </Card>
  );
}

function Appearance() {
  return (
    <Card title="Appearance" description="Light, dark or system mode for this device, and the store's colour theme.">
      <div className="appearance-row">
        <span className="settings-field-label">Mode</span>
        <ThemeSwitch />
      </div>
      <ThemePresets />
    </Card>
  );
}

/** The store's colour presets as one radio group (also in the frame's theme customiser). */
export function ThemePresets() {
  const { theme, setTheme } = useStore();
  const options = useSettingsOptions();
  // Native radios: one Tab stop, arrow keys move the choice.
  return (
    <fieldset className="theme-presets">
      <legend className="sr-only">Colour theme</legend>
      {(options.data?.themes ?? []).map((preset) => (
        <label key={preset.id} className={theme === preset.id ? 'theme-preset selected' : 'theme-preset'}>
          <input
            type="radio"
            name="theme-preset"
            className="sr-only"
            value={preset.id}
            checked={theme === preset.id}
            onChange={() => void setTheme(preset.id)}
          />
          <span className="theme-swatch" style={{ background: preset.primary }} aria-hidden="true" />
          <span className="theme-swatch" style={{ background: preset.accent }} aria-hidden="true" />
          <span>{preset.name}</span>
        </label>
      ))}
    </fieldset>
  );
}

function SidebarPreference() {
  const [peek, setPeek] = useState(readPeek);
  function change(next: boolean) {
    setPeek(next);
    try {
      window.localStorage.setItem(SIDEBAR_PEEK_KEY, next ? 'true' : 'false');
    } catch {
      console.warn(`Failed to persist ${SIDEBAR_PEEK_KEY}`);
    }
  }
  return (
    <Card title="Sidebar">
      <SwitchRow label="Expand on hover when collapsed" checked={peek} onChange={change} />
    </Card>
  );
}
