// The Branches tab: the fleet overview and the account's stores, both
// answered by the cloud (their failure texts show in place and local data
// stays as it is), the store form, and the staff transfer-request switch.
import { useQueryClient } from '@tanstack/react-query';
import { useEffect, useState } from 'react';
import { useSearchParams } from 'react-router-dom';
import { toBridgeError } from '../../../lib/errors';
import { notify } from '../../../lib/notices';
import { useBusyAction } from '../../../shared/a11y/busy';
import { ConfirmDialog } from '../../../shared/dialog/ConfirmDialog';
import { Tooltip } from '../../../shared/tooltip/Tooltip';
import { useAuth } from '../../../shared/session/authContext';
import { useStore } from '../../../shared/session/storeContext';
import {
  branchesKey,
  createBranch,
  deleteBranch,
  fleetKey,
  sendDailySummary,
  updateBranch,
  useBranches,
  useFleetOverview,
  type Branch,
  type BranchFields,
  type Metric,
} from '../../api/branches';
import { useSettingsOptions } from '../../api/options';
import { useSettingsAccess } from '../../api/access';
import { Card, FormDialog, SwitchRow, TextField } from '../widgets';

const DASH = '\u2014';

export function formatMoney(value: unknown, currency: string): string {
  const n = typeof value === 'number' ? value : Number(value);
  if (!Number.isFinite(n)) return DASH;
  try {
    return new Intl.NumberFormat('en-NG', { style: 'currency', currency }).format(n);
  } catch {
    return n.toFixed(2);
  }
}

function Growth({ metric }: { metric: Metric | undefined }) {
  const g = metric?.growth;
  if (typeof g !== 'number') return null;
  return <span className={g >= 0 ? 'badge badge-up' : 'badge badge-down'}>{`${g >= 0 ? '+' : ''}${g}%`}</span>;
}

export function BranchesTab() {
  const { settings, updateStoreProfile } = useStore();
  const [saving, setSaving] = useState(false);

  async function changeTransfers(on: boolean) {
    setSaving(true);
    try {
      await updateStoreProfile({ staff_can_request_transfers: on ? 1 : 0 });
    } catch (reason) {
      notify({ kind: 'error', message: toBridgeError(reason).message });
    } finally {
      setSaving(false);
    }
  }

  return (
    <div className="settings-stack">
      <FleetOverviewCard />
      <StoresCard />
      <Card title="Stock transfers">
        <SwitchRow
          label="Allow staff to request stock transfers"
          description="When on, cashiers and specialists can request stock from another store from the POS screen, not just admins/owners. The transfer still moves stock immediately - staff-initiated ones are just flagged for review afterward."
          checked={settings?.staff_can_request_transfers === 1}
          busy={saving}
          onChange={(on) => void changeTransfers(on)}
        />
      </Card>
    </div>
  );
}

function FleetOverviewCard() {
  const { currency } = useStore();
  const fleet = useFleetOverview();
  const sending = useBusyAction(async () => {
    try {
      notify({ kind: 'success', message: await sendDailySummary() });
    } catch (reason) {
      notify({ kind: 'error', message: toBridgeError(reason).message });
    }
  });

  const data = fleet.data;
  return (
    <Card
      title="Fleet Overview"
      description="A snapshot across every store on this account."
      actions={
        <button type="button" className="btn" onClick={() => void sending.run()} {...sending.busyProps}>
          Send Daily Summary
        </button>
      }
    >
      {fleet.isError ? (
        <p className="settings-error" role="alert">
          {toBridgeError(fleet.error).message || 'Failed to load fleet overview - check your connection.'}
        </p>
      ) : data === undefined ? (
        <p className="settings-loading" role="status">
          Loading…
        </p>
      ) : (
        <>
          <div className="metric-cards">
            <div className="metric">
              <span className="metric-label">Total Fleet Sales</span>
              <span className="metric-value">{formatMoney(data.stats.total_sales?.value, currency)}</span>
              <Growth metric={data.stats.total_sales} />
            </div>
            <div className="metric">
              <span className="metric-label">Active Stores</span>
              <span className="metric-value">{data.stats.stores_count ?? 0}</span>
              <span className={data.online ? 'badge badge-up' : 'badge badge-off'}>{data.online ? 'Online' : 'Offline'}</span>
            </div>
            <div className="metric">
              <span className="metric-label">Stock Value</span>
              <span className="metric-value">{formatMoney(data.stats.inventory_value?.value, currency)}</span>
              <span className="badge">Live Stock</span>
            </div>
            <div className="metric">
              <span className="metric-label">Fleet Customers</span>
              <span className="metric-value">{data.stats.customers?.value ?? 0}</span>
              <Growth metric={data.stats.customers} />
            </div>
          </div>
          {data.stores.length === 0 ? (
            <p className="empty-text">No stores to show yet.</p>
          ) : (
            <table className="settings-table">
              <thead>
                <tr>
                  <th scope="col">Store</th>
                  <th scope="col">Status</th>
                  <th scope="col">Last Sync</th>
                  <th scope="col">Total Sales</th>
                </tr>
              </thead>
              <tbody>
                {data.stores.map((s) => (
                  <tr key={s.id}>
                    <td>
                      <span className="cell-title">{s.name}</span>
                      <span className="cell-sub">{s.id}</span>
                    </td>
                    <td>{s.status || 'unknown'}</td>
                    <td>{s.lastSync || DASH}</td>
                    <td>{s.sales === null || s.sales === undefined ? DASH : formatMoney(s.sales, currency)}</td>
                  </tr>
                ))}
              </tbody>
            </table>
          )}
        </>
      )}
    </Card>
  );
}

const EMPTY_FORM: BranchFields = { name: '', location: '', address: '', phone: '', store_type: 'pharmacy' };

function StoresCard() {
  const { activeStoreId, refetch } = useStore();
  const { user } = useAuth();
  const queryClient = useQueryClient();
  const options = useSettingsOptions();
  const stores = useBranches();
  const [form, setForm] = useState<(BranchFields & { id?: string }) | null>(null);
  const [deleting, setDeleting] = useState<Branch | null>(null);
  const [busy, setBusy] = useState(false);
  const owner = useSettingsAccess(user?.id ?? null, 'branches').data?.owner === true;
  // "Create new store" in the frame's store switcher lands here with ?action=add: the one store form opens.
  const [params, setParams] = useSearchParams();
  useEffect(() => {
    if (params.get('action') !== 'add') return;
    setForm({ ...EMPTY_FORM });
    const next = new URLSearchParams(params);
    next.delete('action');
    setParams(next, { replace: true });
  }, [params, setParams]);

  async function refresh() {
    await queryClient.invalidateQueries({ queryKey: branchesKey });
    await queryClient.invalidateQueries({ queryKey: fleetKey });
    await refetch();
  }

  async function save() {
    if (form === null) return;
    if (form.name.trim() === '') {
      notify({ kind: 'error', message: 'Store name is required' });
      return;
    }
    setBusy(true);
    try {
      const { id, ...fields } = form;
      if (id === undefined) await createBranch(fields);
      else await updateBranch(id, fields);
      notify({ kind: 'success', message: id === undefined ? 'New store registered successfully' : 'Store details updated successfully' });
      setForm(null);
      await refresh();
    } catch (reason) {
      notify({ kind: 'error', message: toBridgeError(reason).message || 'Failed to save store' });
    } finally {
      setBusy(false);
    }
  }

  async function confirmDelete() {
    if (deleting === null) return;
    setBusy(true);
    try {
      await deleteBranch(deleting.id);
      notify({ kind: 'success', message: 'Store removed successfully' });
      await refresh();
    } catch (reason) {
      notify({ kind: 'error', message: toBridgeError(reason).message || 'Failed to remove store' });
    } finally {
      setBusy(false);
      setDeleting(null);
    }
  }

  const list = stores.data ?? [];
  const typeLabel = (type: string | null | undefined) =>
    options.data?.storeTypes.find((t) => t.value === type)?.label ?? (type || DASH);

  return (
    <Card
      title="Multiple Stores"
      description="Manage every store location on this account."
      actions={
        <button type="button" className="btn btn-primary" onClick={() => setForm({ ...EMPTY_FORM })}>
          Add Store
        </button>
      }
    >
      {stores.isError ? (
        <p className="settings-error" role="alert">
          {toBridgeError(stores.error).message || 'Failed to load stores'}
        </p>
      ) : stores.isPending ? (
        <p className="settings-loading" role="status">
          Loading…
        </p>
      ) : list.length === 0 ? (
        <div className="empty-state">
          <p className="empty-title">No stores found</p>
          {owner && (
            <button type="button" className="btn btn-primary" onClick={() => setForm({ ...EMPTY_FORM })}>
              Add Store
            </button>
          )}
        </div>
      ) : (
        <table className="settings-table">
          <thead>
            <tr>
              <th scope="col">Name</th>
              <th scope="col">Location</th>
              <th scope="col">Type</th>
              <th scope="col">Actions</th>
            </tr>
          </thead>
          <tbody>
            {list.map((store) => {
              const active = store.id === activeStoreId;
              const deleteButton = (
                <button
                  type="button"
                  className="btn btn-ghost"
                  aria-label={`Delete ${store.name}`}
                  disabled={active}
                  onClick={() => setDeleting(store)}
                >
                  Delete
                </button>
              );
              return (
                <tr key={store.id}>
                  <td>{store.name}</td>
                  <td>{store.location || DASH}</td>
                  <td>{typeLabel(store.store_type)}</td>
                  <td className="row-actions">
                    <button
                      type="button"
                      className="btn btn-ghost"
                      aria-label={`Edit ${store.name}`}
                      onClick={() =>
                        setForm({
                          id: store.id,
                          name: store.name ?? '',
                          location: store.location ?? '',
                          address: store.address ?? '',
                          phone: store.phone ?? '',
                          store_type: store.store_type || 'pharmacy',
                        })
                      }
                    >
                      Edit
                    </button>
                    {active ? (
                      <Tooltip content="Cannot delete the store this device is currently operating">
                        <span tabIndex={0} className="disabled-wrapper">
                          {deleteButton}
                        </span>
                      </Tooltip>
                    ) : (
                      deleteButton
                    )}
                  </td>
                </tr>
              );
            })}
          </tbody>
        </table>
      )}
      <FormDialog
        open={form !== null}
        title={form?.id === undefined ? 'Register New Store' : 'Edit Store Details'}
        description={
          form?.id === undefined ? 'Expand your fleet by adding a new store instance.' : 'Update the information for this store location.'
        }
        submitLabel={form?.id === undefined ? 'Register Store' : 'Save Changes'}
        busy={busy}
        onSubmit={() => void save()}
        onClose={() => setForm(null)}
      >
        {form !== null && (
          <>
            <TextField label="Store Name" value={form.name} onChange={(name) => setForm({ ...form, name })} />
            <TextField label="Location" value={form.location} onChange={(location) => setForm({ ...form, location })} />
            <TextField label="Address" value={form.address} onChange={(address) => setForm({ ...form, address })} />
            <TextField label="Phone" value={form.phone} type="tel" onChange={(phone) => setForm({ ...form, phone })} />
            <label className="settings-field">
              <span className="settings-field-label">Store Type</span>
              <select value={form.store_type} onChange={(e) => setForm({ ...form, store_type: e.target.value })}>
                {['pharmacy', 'supermarket', 'grocery', 'general', 'retail'].map((t) => (
                  <option key={t} value={t}>
                    {typeLabel(t)}
                  </option>
                ))}
              </select>
            </label>
          </>
        )}
      </FormDialog>
      <ConfirmDialog
        open={deleting !== null}
        title="Delete Store"
        description={`Are you sure you want to delete "${deleting?.name ?? ''}"? This also deactivates all staff assigned to this store. This action cannot be undone.`}
        confirmLabel={busy ? 'Deleting...' : 'Delete'}
        destructive
        busy={busy}
        onConfirm={() => void confirmDelete()}
        onCancel={() => setDeleting(null)}
      />
    </Card>
  );
}
