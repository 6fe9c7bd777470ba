// The Alerts tab: when the store warns about low stock and coming expiries.
// Open to every signed-in user.
import { useQueryClient } from '@tanstack/react-query';
import { useEffect, useState } from 'react';
import { toBridgeError } from '../../../lib/errors';
import { notify } from '../../../lib/notices';
import { useAuth } from '../../../shared/session/authContext';
import { useStore } from '../../../shared/session/storeContext';
import { storeContextKey, updateAlerts } from '../../api/storeProfile';
import { Card, SwitchRow } from '../widgets';

export const DEFAULT_EXPIRY_DAYS = 90;

export function AlertsTab() {
  const { settings } = useStore();
  const { user } = useAuth();
  const queryClient = useQueryClient();
  const [lowStock, setLowStock] = useState(true);
  const [expiry, setExpiry] = useState(true);
  const [days, setDays] = useState(String(DEFAULT_EXPIRY_DAYS));
  const [busy, setBusy] = useState(false);

  useEffect(() => {
    if (settings === null) return;
    setLowStock(settings.low_stock_warning !== 0);
    setExpiry(settings.expiry_warning !== 0);
    setDays(String(settings.expiry_warning_days ?? DEFAULT_EXPIRY_DAYS));
  }, [settings]);

  async function save() {
    setBusy(true);
    const parsed = Number.parseInt(days, 10);
    try {
      const view = await updateAlerts({
        low_stock_warning: lowStock ? 1 : 0,
        expiry_warning: expiry ? 1 : 0,
        expiry_warning_days: Number.isFinite(parsed) ? parsed : DEFAULT_EXPIRY_DAYS,
      });
      queryClient.setQueryData(storeContextKey(user?.id ?? null), view);
      notify({ kind: 'success', message: 'Alert preferences updated' });
    } catch (reason) {
      notify({ kind: 'error', message: toBridgeError(reason).message });
    } finally {
      setBusy(false);
    }
  }

  return (
    <Card title="Stock Batch Alerts" description="Configure when you want to be warned about stock issues.">
      <SwitchRow label="Low Stock Warning" description="Notify when stock hits reorder level" checked={lowStock} onChange={setLowStock} />
      <SwitchRow label="Expiry Warning" description="Notify before products expire" checked={expiry} onChange={setExpiry} />
      <label className="settings-field">
        <span className="settings-field-label">Days before expiry to warn</span>
        <input type="number" min={0} value={days} onChange={(e) => setDays(e.target.value)} />
      </label>
      <div className="settings-form-actions">
        <button type="button" className="btn btn-primary" onClick={() => void save()} disabled={busy} aria-busy={busy}>
          Save Alert Preferences
        </button>
      </div>
    </Card>
  );
}
