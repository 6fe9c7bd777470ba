// The Alerts tab: when the store warns about low stock and coming expiries.
// Open to every signed-in user.
import { useQueryClient } from '@tanstack/react-query';
import { useEffect, useState } from 'react';
import { toBridgeError } from '../../../lib/errors';
import { notify } from '../../../lib/notices';
import { useBusyAction } from '../../../shared/a11y/busy';
import { SubmitForm } from '../../../shared/forms/SubmitForm';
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

  useEffect(() => {
    if (settings === null) return;
    setLowStock(settings.low_stock_warning !== 0);
    setExpiry(settings.expiry_warning !== 0);
    setDays(String(settings.expiry_warning_days ?? DEFAULT_EXPIRY_DAYS));
  }, [settings]);

  const saving = useBusyAction(async () => {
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
    }
  });

  return (
    <Card title="Stock Batch Alerts" description="Configure when you want to be warned about stock issues.">
      <SubmitForm onSubmit={() => void saving.run()} busy={saving.busy}>
        <SwitchRow label="Low Stock Warning" description="Notify when stock hits reorder level" checked={lowStock} onChange={setLowStock} />
        <SwitchRow label="Expiry Warning" description="Notify before products expire" checked={expiry} onChange={setExpiry} />
        <label className="settings-field">
          <span className="settings-field-label">Days before expiry to warn</span>
          <input type="number" min={0} value={days} onChange={(e) => setDays(e.target.value)} />
        </label>
        <div className="settings-form-actions">
          <button type="submit" className="btn btn-primary" {...saving.busyProps}>
            Save Alert Preferences
          </button>
        </div>
      </SubmitForm>
    </Card>
  );
}
