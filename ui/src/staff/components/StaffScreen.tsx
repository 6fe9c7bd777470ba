// Settings → Staff: the roster with its summary cards, filters and rows, the
// staff member's add / edit dialog, deactivate / reactivate, delete with an
// undo, the deleted accounts with recovery, the staff entries of the
// activity log, and the CSV export. Every row's badges, labels and what may
// be done with it come from the core (identity.getUsers); the search ranks
// through the core's fuzzy matcher.
import { useQueryClient } from '@tanstack/react-query';
import { useEffect, useId, useMemo, useState } from 'react';
import { toBridgeError } from '../../lib/errors';
import { notify } from '../../lib/notices';
import { invalidateTables } from '../../lib/queryClient';
import { ConfirmDialog } from '../../shared/dialog/ConfirmDialog';
import { downloadFile } from '../../shared/download';
import { useStore } from '../../shared/session/storeContext';
import {
  deleteStaff,
  exportStaffCsv,
  restoreStaff,
  searchStaff,
  setStaffActive,
  useDeletedStaff,
  useRoster,
  useStaffActivity,
  type DeletedStaffRow,
  type RosterScope,
  type StaffRow,
} from '../api/staff';
import { formatDate, formatDateTime } from './format';
import { StaffDialog } from './StaffDialog';
import './staff.css';

type Tab = 'roster' | 'activities' | 'deleted';
type Status = 'all' | 'active' | 'inactive' | 'deleted';

const SEARCH_FIELDS = ['first_name', 'last_name', 'username'];
const ALL_STORES = '*all*';

async function refreshStaff(queryClient: ReturnType<typeof useQueryClient>) {
  await invalidateTables(queryClient, ['users', 'audit_logs']);
}

/** Rows matching the term through the core's matcher (all rows for a blank term). */
function useSearched<T extends { id: string }>(term: string, rows: readonly T[] | undefined, fields: readonly string[]) {
  const [found, setFound] = useState<T[] | undefined>(undefined);
  useEffect(() => {
    let live = true;
    if (rows === undefined) return;
    searchStaff(term, rows, fields).then(
      (result) => live && setFound(result),
      () => live && setFound([...rows]),
    );
    return () => {
      live = false;
    };
  }, [term, rows, fields]);
  return found;
}

export function StaffScreen() {
  const [tab, setTab] = useState<Tab>('roster');
  const { availableStores, activeStoreId } = useStore();
  // One store's staff (the active store's to begin with) or, when the
  // device holds several stores, every store's.
  const [storeChoice, setStoreChoice] = useState<string | null>(null);
  const choice = storeChoice ?? activeStoreId;
  const scope: RosterScope = useMemo(
    () => (choice === ALL_STORES ? { allStores: true } : choice !== null ? { storeId: choice } : {}),
    [choice],
  );
  const deleted = useDeletedStaff(scope);
  const tabsId = useId();
  const tabs: { value: Tab; label: string }[] = [
    { value: 'roster', label: 'Staff Roster' },
    { value: 'activities', label: 'Activities' },
    { value: 'deleted', label: 'Deleted Accounts' },
  ];
  return (
    <div className="staff-screen">
      <div role="tablist" aria-label="Staff" className="staff-tabs">
        {tabs.map((t) => (
          <button
            key={t.value}
            type="button"
            role="tab"
            id={`${tabsId}-${t.value}`}
            aria-selected={tab === t.value}
            aria-controls={`${tabsId}-${t.value}-panel`}
            className={tab === t.value ? 'staff-tab active' : 'staff-tab'}
            tabIndex={tab === t.value ? 0 : -1}
            onClick={() => setTab(t.value)}
            onKeyDown={(event) => {
              // One Tab stop for the tab list; the arrows move between its tabs.
              const step = event.key === 'ArrowRight' ? 1 : event.key === 'ArrowLeft' ? -1 : 0;
              if (step === 0) return;
              event.preventDefault();
              const index = (tabs.findIndex((x) => x.value === tab) + step + tabs.length) % tabs.length;
              setTab(tabs[index]!.value);
              document.getElementById(`${tabsId}-${tabs[index]!.value}`)?.focus();
            }}
          >
            {t.label}
            {t.value === 'deleted' && deleted.data !== undefined && (
              <span className="staff-count-badge" aria-label={`${deleted.data.length} deleted`}>
                {deleted.data.length}
              </span>
            )}
          </button>
        ))}
      </div>
      <div role="tabpanel" id={`${tabsId}-${tab}-panel`} aria-labelledby={`${tabsId}-${tab}`}>
        {tab === 'roster' && (
          <RosterTab
            scope={scope}
            stores={availableStores}
            storeChoice={choice ?? ''}
            onStoreChoice={setStoreChoice}
            onShowDeleted={() => setTab('deleted')}
          />
        )}
        {tab === 'activities' && <ActivitiesTab />}
        {tab === 'deleted' && <DeletedTab rows={deleted.data} failed={deleted.isError} />}
      </div>
    </div>
  );
}

interface RosterProps {
  scope: RosterScope;
  stores: { id: string; name: string | null }[];
  storeChoice: string;
  onStoreChoice: (choice: string) => void;
  onShowDeleted: () => void;
}

function RosterTab({ scope, stores, storeChoice, onStoreChoice, onShowDeleted }: RosterProps) {
  const queryClient = useQueryClient();
  const roster = useRoster(scope);
  const [term, setTerm] = useState('');
  const [role, setRole] = useState('all');
  const [status, setStatus] = useState<Status>('all');
  const [editing, setEditing] = useState<StaffRow | 'new' | null>(null);
  const [toggling, setToggling] = useState<StaffRow | null>(null);
  const [removing, setRemoving] = useState<StaffRow | null>(null);
  const [busy, setBusy] = useState(false);
  const [undo, setUndo] = useState<{ id: string; name: string; wasActive: boolean; message: string } | null>(null);
  const found = useSearched(term, roster.data?.users, SEARCH_FIELDS);

  useEffect(() => {
    if (status === 'deleted') {
      setStatus('all');
      onShowDeleted();
    }
  }, [status, onShowDeleted]);

  const rows = useMemo(
    () =>
      (found ?? []).filter(
        (r) =>
          (role === 'all' || r.role === role) &&
          (status === 'all' || (status === 'active' ? r.is_active !== 0 : r.is_active === 0)),
      ),
    [found, role, status],
  );

  async function onExport() {
    try {
      const file = await exportStaffCsv(scope);
      downloadFile(file.fileName, file.csv, 'text/csv;charset=utf-8');
    } catch (reason) {
      notify({ kind: 'error', message: toBridgeError(reason).message || 'Failed to export staff list' });
    }
  }

  async function confirmToggle() {
    if (toggling === null) return;
    const activate = toggling.is_active === 0;
    setBusy(true);
    try {
      await setStaffActive(toggling.id, activate);
      notify({ kind: 'success', message: activate ? 'Staff account reactivated' : 'Staff account deactivated' });
      setToggling(null);
      await refreshStaff(queryClient);
    } catch (reason) {
      const fallback = activate ? 'Failed to reactivate staff account' : 'Failed to deactivate staff account';
      notify({ kind: 'error', message: toBridgeError(reason).message || fallback });
    } finally {
      setBusy(false);
    }
  }

  async function confirmDelete() {
    if (removing === null) return;
    setBusy(true);
    try {
      await deleteStaff(removing.id);
      setUndo({
        id: removing.id,
        name: removing.name,
        wasActive: removing.is_active !== 0,
        message: `Staff account "${removing.name}" deleted. Past records remain preserved.`,
      });
      setRemoving(null);
      await refreshStaff(queryClient);
    } catch (reason) {
      notify({ kind: 'error', message: toBridgeError(reason).message || 'Failed to delete staff account' });
    } finally {
      setBusy(false);
    }
  }

  async function undoDelete() {
    if (undo === null) return;
    const { id, name, wasActive } = undo;
    setUndo(null);
    try {
      // Recovery brings an account back inactive; an undo puts it back as it was.
      await restoreStaff(id);
      if (wasActive) await setStaffActive(id, true);
      notify({ kind: 'success', message: `Staff account "${name}" recovered.` });
      await refreshStaff(queryClient);
    } catch (reason) {
      notify({ kind: 'error', message: toBridgeError(reason).message || 'Failed to recover staff account' });
    }
  }

  const summary = roster.data?.summary;
  return (
    <>
      <div className="staff-summary">
        <SummaryCard label="Total Staff" value={summary?.totalStaff} />
        <SummaryCard label="Active Now" value={summary?.activeNow} />
        <SummaryCard label="System Roles" value={summary?.systemRoles} hint="Admin, Manager, Specialist, Sales, Auditor" />
      </div>

      <div className="staff-toolbar">
        <label className="staff-filter staff-search">
          <span className="sr-only">Search staff</span>
          <input type="search" placeholder="Search staff..." value={term} onChange={(e) => setTerm(e.target.value)} />
        </label>
        <label className="staff-filter">
          <span className="sr-only">Role</span>
          <select value={role} onChange={(e) => setRole(e.target.value)}>
            <option value="all">All Roles</option>
            {(roster.data?.roles ?? []).map((r) => (
              <option key={r.value} value={r.value}>
                {r.label}
              </option>
            ))}
          </select>
        </label>
        <label className="staff-filter">
          <span className="sr-only">Status</span>
          <select value={status} onChange={(e) => setStatus(e.target.value as Status)}>
            <option value="all">All</option>
            <option value="active">Active</option>
            <option value="inactive">Inactive</option>
            <option value="deleted">Deleted</option>
          </select>
        </label>
        {stores.length > 1 && (
          <label className="staff-filter">
            <span className="sr-only">Store</span>
            <select value={storeChoice} onChange={(e) => onStoreChoice(e.target.value)}>
              <option value={ALL_STORES}>All Stores</option>
              {stores.map((s) => (
                <option key={s.id} value={s.id}>
                  {s.name ?? s.id}
                </option>
              ))}
            </select>
          </label>
        )}
        <div className="staff-toolbar-actions">
          <button type="button" className="btn" onClick={() => void onExport()}>
            Export
          </button>
          <button type="button" className="btn btn-primary" onClick={() => setEditing('new')}>
            Add Staff
          </button>
        </div>
      </div>

      {undo !== null && (
        <div className="staff-undo" role="status">
          <span>{undo.message}</span>
          <button type="button" className="btn btn-ghost" onClick={() => void undoDelete()}>
            Undo
          </button>
          <button type="button" className="btn btn-ghost" aria-label="Dismiss" onClick={() => setUndo(null)}>
            ×
          </button>
        </div>
      )}

      {roster.isError ? (
        <p className="settings-error" role="alert">
          {toBridgeError(roster.error).message || 'Failed to load staff'}
        </p>
      ) : found === undefined ? (
        <p className="settings-loading" role="status">
          Loading…
        </p>
      ) : rows.length === 0 ? (
        <p className="staff-empty">No staff members match your filters.</p>
      ) : (
        <table className="staff-table">
          <thead>
            <tr>
              <th scope="col">Name</th>
              <th scope="col">Username</th>
              <th scope="col">Group</th>
              <th scope="col">Status</th>
              <th scope="col">Created</th>
              <th scope="col">
                <span className="sr-only">Actions</span>
              </th>
            </tr>
          </thead>
          <tbody>
            {rows.map((row) => (
              <StaffRowView
                key={row.id}
                row={row}
                onEdit={() => setEditing(row)}
                onToggle={() => setToggling(row)}
                onDelete={() => setRemoving(row)}
              />
            ))}
          </tbody>
        </table>
      )}

      {editing !== null && (
        <StaffDialog
          user={editing === 'new' ? null : editing}
          stores={stores}
          onClose={() => setEditing(null)}
          onSaved={() => void refreshStaff(queryClient)}
        />
      )}

      <ConfirmDialog
        open={toggling !== null}
        title={toggling?.is_active === 0 ? 'Reactivate Staff Account' : 'Deactivate Staff Account'}
        description={
          toggling?.is_active === 0
            ? `Reactivate the account for ${toggling?.name ?? ''}? They will be able to log in again.`
            : `Are you sure you want to deactivate the account for ${toggling?.name ?? ''}? They will no longer be able to log in, but the account can be reactivated later.`
        }
        confirmLabel={toggling?.is_active === 0 ? 'Reactivate' : 'Deactivate'}
        destructive={toggling?.is_active !== 0}
        busy={busy}
        onConfirm={() => void confirmToggle()}
        onCancel={() => setToggling(null)}
      />
      <ConfirmDialog
        open={removing !== null}
        title="Delete Staff Account"
        description={`Are you sure you want to delete the account for ${removing?.name ?? ''}? They will be removed from your staff roster and will no longer be able to log in. Past sales, receipts, and audit history will remain intact. You can recover this account at any time from Deleted Accounts.`}
        confirmLabel="Delete"
        destructive
        busy={busy}
        onConfirm={() => void confirmDelete()}
        onCancel={() => setRemoving(null)}
      />
    </>
  );
}

function SummaryCard({ label, value, hint }: { label: string; value: number | undefined; hint?: string }) {
  return (
    <section className="staff-summary-card" aria-label={label}>
      <span className="staff-summary-label">{label}</span>
      <span className="staff-summary-value">{value ?? '–'}</span>
      {hint !== undefined && <span className="staff-summary-hint">{hint}</span>}
    </section>
  );
}

interface RowProps {
  row: StaffRow;
  onEdit: () => void;
  onToggle: () => void;
  onDelete: () => void;
}

function StaffRowView({ row, onEdit, onToggle, onDelete }: RowProps) {
  const active = row.is_active !== 0;
  return (
    <tr data-user-id={row.id}>
      <td>
        <span className="staff-name">{row.name}</span>
        {row.mainAccount && <span className="staff-badge main">Main Account</span>}
        {row.isAdmin && (
          <span className="staff-badge admin" title="Administrator">
            Admin
          </span>
        )}
      </td>
      <td>
        <span className="staff-username">{row.username}</span>{' '}
        <span className={row.pinBadge === 'PIN set' ? 'staff-badge pin' : 'staff-badge no-pin'}>{row.pinBadge}</span>
      </td>
      <td>{row.groupLabel}</td>
      <td>
        <span className={active ? 'staff-badge active' : 'staff-badge inactive'}>{active ? 'Active' : 'Inactive'}</span>
      </td>
      <td>{formatDate(row.created_at)}</td>
      <td className="staff-row-actions">
        <ActionButton label="Edit" allowed={row.editable} reason={row.editReason} onClick={onEdit} name={row.name} />
        <ActionButton
          label={active ? 'Deactivate' : 'Reactivate'}
          allowed={row.deactivatable}
          reason={row.deactivateReason}
          onClick={onToggle}
          name={row.name}
        />
        <ActionButton label="Delete" allowed={row.deletable} reason={row.deleteReason} onClick={onDelete} name={row.name} danger />
      </td>
    </tr>
  );
}

function ActionButton({
  label,
  allowed,
  reason,
  onClick,
  name,
  danger = false,
}: {
  label: string;
  allowed: boolean;
  reason: string | null;
  onClick: () => void;
  name: string;
  danger?: boolean;
}) {
  return (
    <button
      type="button"
      className={danger ? 'btn btn-ghost staff-danger' : 'btn btn-ghost'}
      disabled={!allowed}
      title={allowed ? `${label} ${name}` : (reason ?? undefined)}
      aria-label={`${label} ${name}`}
      onClick={onClick}
    >
      {label}
    </button>
  );
}

function ActivitiesTab() {
  const activity = useStaffActivity(true);
  if (activity.isError)
    return (
      <p className="settings-error" role="alert">
        {toBridgeError(activity.error).message || 'Failed to load activities'}
      </p>
    );
  if (activity.data === undefined)
    return (
      <p className="settings-loading" role="status">
        Loading…
      </p>
    );
  if (activity.data.length === 0) return <p className="staff-empty">No staff activity recorded yet.</p>;
  return (
    <ul className="staff-activity">
      {activity.data.map((entry) => (
        <li key={entry.id}>
          <span className="staff-activity-action">{entry.action}</span>{' '}
          <span>{entry.subject_name || entry.record_id}</span>
          {entry.actor_name !== '' && <span className="staff-activity-actor"> by {entry.actor_name}</span>}
          <span className="staff-activity-time">{formatDateTime(entry.created_at)}</span>
        </li>
      ))}
    </ul>
  );
}

const DELETED_FIELDS = ['name', 'username'];

function DeletedTab({ rows, failed }: { rows: DeletedStaffRow[] | undefined; failed: boolean }) {
  const queryClient = useQueryClient();
  const [term, setTerm] = useState('');
  const [busyId, setBusyId] = useState<string | null>(null);
  const found = useSearched(term, rows, DELETED_FIELDS);

  async function recover(row: DeletedStaffRow) {
    setBusyId(row.id);
    try {
      await restoreStaff(row.id);
      notify({
        kind: 'success',
        message: `Staff account "${row.name}" recovered as Inactive. You can reactivate them from the Staff Roster when ready.`,
      });
      await refreshStaff(queryClient);
    } catch (reason) {
      notify({ kind: 'error', message: toBridgeError(reason).message || 'Failed to recover staff account' });
    } finally {
      setBusyId(null);
    }
  }

  return (
    <section className="settings-card" aria-labelledby="staff-deleted-title">
      <div className="settings-card-head">
        <div>
          <h2 id="staff-deleted-title">Deleted Staff Accounts</h2>
          <p className="settings-card-description">
            Recover staff accounts previously deleted from your roster. Their past transaction history is always preserved.
          </p>
        </div>
      </div>
      <label className="staff-filter staff-search">
        <span className="sr-only">Search deleted staff</span>
        <input type="search" placeholder="Search deleted staff..." value={term} onChange={(e) => setTerm(e.target.value)} />
      </label>
      {failed ? (
        <p className="settings-error" role="alert">
          Failed to load deleted staff accounts
        </p>
      ) : found === undefined ? (
        <p className="settings-loading" role="status">
          Loading…
        </p>
      ) : found.length === 0 ? (
        <div className="staff-empty">
          {term.trim() !== '' ? (
            <p>No deleted accounts match your search.</p>
          ) : (
            <>
              <p className="staff-empty-title">No deleted staff accounts</p>
              <p>Staff accounts deleted from your roster will appear here so you can recover them at any time.</p>
            </>
          )}
        </div>
      ) : (
        <ul className="staff-deleted-list">
          {found.map((row) => (
            <li key={row.id} data-user-id={row.id}>
              <span className="staff-name">{row.name}</span> <span className="staff-username">{row.username}</span>{' '}
              <span className="staff-badge deleted">Deleted</span>{' '}
              <span className="staff-activity-time">{formatDateTime(row.deletedAt)}</span>
              <button
                type="button"
                className="btn"
                disabled={busyId !== null}
                aria-busy={busyId === row.id}
                aria-label={`Recover Account ${row.name}`}
                onClick={() => void recover(row)}
              >
                Recover Account
              </button>
            </li>
          ))}
        </ul>
      )}
    </section>
  );
}
