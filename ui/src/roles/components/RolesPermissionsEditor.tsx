// "Roles & Permissions": one column per permission group of the store, one
// row per permission of the catalogue, grouped by category. Default groups
// can be reverted, custom groups renamed and deleted; a new group starts
// with its base tier's keys (the core seeds it) or as a copy. The core
// checks group names; its refusal shows beside the name field. Checkboxes
// the editor may not change are disabled and say why on hover; a saved tick
// is confirmed in the toolbar. The table is one Tab stop: the arrow keys
// move between its controls. While a change saves, the boxes keep focus and
// ignore presses rather than being disabled.
import { useQueryClient } from '@tanstack/react-query';
import { Fragment, useEffect, useRef, useState } from 'react';
import { toBridgeError } from '../../lib/errors';
import { busyProps } from '../../shared/a11y/busy';
import { useRovingGrid } from '../../shared/a11y/roving';
import { notify } from '../../lib/notices';
import { ConfirmDialog } from '../../shared/dialog/ConfirmDialog';
import { Dialog } from '../../shared/dialog/Dialog';
import { FieldErrorText, fieldErrorProps, useFieldErrors } from '../../shared/forms/fieldErrors';
import { Tooltip } from '../../shared/tooltip/Tooltip';
import { InfoIcon, WarningIcon } from '../../shared/icons';
import { useAuth, useHasPermission } from '../../shared/session/authContext';
import {
  copyGroup,
  createGroup,
  deleteGroup,
  groupsKey,
  renameGroup,
  revertToDefault,
  toggle,
  toggleMany,
  useCatalog,
  useGroups,
  type CatalogEntry,
  type PermissionGroupRow,
} from '../api/permissions';
import { categoryState, changeableKeys, lockReason } from './editorRules';
import './roles.css';

const STOCK_QUANTITY_KEY = 'view_stock_quantities';

const COMING_SOON_TEXT =
  "This permission is coming in a future update. Your choice is saved now, and will start granting or restricting access as soon as it's available.";

type Pending =
  | { kind: 'new' }
  | { kind: 'copy' }
  | { kind: 'rename'; group: PermissionGroupRow }
  | { kind: 'revert'; group: PermissionGroupRow }
  | { kind: 'delete'; group: PermissionGroupRow };

export function RolesPermissionsEditor() {
  const allowed = useHasPermission('manage_roles_permissions');
  if (!allowed)
    return (
      <p className="roles-denied" role="alert">
        You don't have permission to manage roles &amp; permissions.
      </p>
    );
  return <Editor />;
}

function Editor() {
  const { user } = useAuth();
  const queryClient = useQueryClient();
  const catalog = useCatalog();
  const groups = useGroups(user?.id ?? null);
  const [collapsed, setCollapsed] = useState<Set<string>>(new Set());
  const [pending, setPending] = useState<Pending | null>(null);
  const [busy, setBusy] = useState(false);
  const [saved, setSaved] = useState<string | null>(null);
  const tableRef = useRef<HTMLTableElement>(null);
  const grid = useRovingGrid(tableRef);
  // A second tick before the first is saved is ignored, not queued.
  const running = useRef(false);

  if (catalog.data === undefined || groups.data === undefined)
    return (
      <p className="settings-loading" role="status">
        Loading…
      </p>
    );
  const entries = catalog.data.permissions;
  const list = groups.data;

  /** Runs a change; a refusal `onRefusal` takes (a field's) is not notified. */
  async function run(action: () => Promise<unknown>, failure?: string, onRefusal?: (reason: unknown) => boolean) {
    if (running.current) return false;
    running.current = true;
    setBusy(true);
    setSaved(null);
    try {
      await action();
      return true;
    } catch (reason) {
      if (onRefusal?.(reason) !== true)
        notify({ kind: 'error', message: toBridgeError(reason).message || failure || 'Something went wrong' });
      return false;
    } finally {
      await queryClient.invalidateQueries({ queryKey: groupsKey });
      running.current = false;
      setBusy(false);
    }
  }

  const toggleCollapsed = (category: string) =>
    setCollapsed((current) => {
      const next = new Set(current);
      if (next.has(category)) next.delete(category);
      else next.add(category);
      return next;
    });

  return (
    <div className="roles-editor">
      <div className="roles-toolbar">
        <button type="button" className="btn btn-primary" onClick={() => setPending({ kind: 'new' })}>
          New Group
        </button>
        <button type="button" className="btn" onClick={() => setPending({ kind: 'copy' })} disabled={list.length === 0}>
          Copy Group
        </button>
        <p className="roles-saved" role="status">
          {saved}
        </p>
      </div>
      <div className="roles-table-wrap">
        <table
          ref={tableRef}
          className="roles-table"
          aria-label="Permissions of each group"
          aria-busy={busy || undefined}
          onKeyDown={grid.onKeyDown}
          onFocus={grid.onFocus}
        >
          <thead>
            <tr>
              <th scope="col">Permission</th>
              {list.map((group) => (
                <th scope="col" key={group.id}>
                  <div className="group-head">
                    <span className="group-name">{group.name}</span>
                    <span className="group-actions">
                      {group.is_default === 1 ? (
                        <button
                          type="button"
                          className="icon-button"
                          aria-label={`Revert ${group.name} to default`}
                          title="Revert to default"
                          onClick={() => setPending({ kind: 'revert', group })}
                        >
                          {'\u21BA'}
                        </button>
                      ) : (
                        <>
                          <button
                            type="button"
                            className="icon-button"
                            aria-label={`Rename ${group.name}`}
                            title="Rename group"
                            onClick={() => setPending({ kind: 'rename', group })}
                          >
                            {'\u270E'}
                          </button>
                          <button
                            type="button"
                            className="icon-button danger"
                            aria-label={`Delete ${group.name}`}
                            title="Delete group"
                            onClick={() => setPending({ kind: 'delete', group })}
                          >
                            {'\u2715'}
                          </button>
                        </>
                      )}
                    </span>
                  </div>
                </th>
              ))}
            </tr>
          </thead>
          <tbody>
            {catalog.data.categories.map((category) => {
              const rows = entries.filter((e) => e.category === category);
              const keys = rows.map((r) => r.key);
              const open = !collapsed.has(category);
              return (
                <Fragment key={category}>
                  <tr className="category-row">
                    <th scope="rowgroup">
                      <button
                        type="button"
                        className="category-toggle"
                        aria-expanded={open}
                        onClick={() => toggleCollapsed(category)}
                      >
                        <span aria-hidden="true">{open ? '\u25BE' : '\u25B8'}</span> {category} ({rows.length})
                      </button>
                    </th>
                    {list.map((group) => (
                      <td key={group.id}>
                        <CategoryCheckbox
                          category={category}
                          group={group}
                          keys={keys}
                          busy={busy}
                          onChange={(changeable, on) =>
                            void run(() => toggleMany(group.id, changeable, on)).then(
                              (ok) => ok && setSaved(`Saved: ${category} ${on ? 'granted to' : 'taken from'} ${group.name}.`),
                            )
                          }
                        />
                      </td>
                    ))}
                  </tr>
                  {open &&
                    rows.map((entry) => (
                      <PermissionRow
                        key={entry.key}
                        entry={entry}
                        groups={list}
                        busy={busy}
                        onToggle={(group, on) =>
                          void run(() => toggle(group.id, entry.key, on)).then(
                            (ok) => ok && setSaved(`Saved: ${entry.label} ${on ? 'granted to' : 'taken from'} ${group.name}.`),
                          )
                        }
                      />
                    ))}
                </Fragment>
              );
            })}
          </tbody>
        </table>
      </div>
      <Dialogs
        pending={pending}
        groups={list}
        roles={catalog.data.roles}
        busy={busy}
        onClose={() => setPending(null)}
        run={async (action, failure, onRefusal) => {
          if (await run(action, failure, onRefusal)) setPending(null);
        }}
      />
    </div>
  );
}

function CategoryCheckbox({
  category,
  group,
  keys,
  busy,
  onChange,
}: {
  category: string;
  group: PermissionGroupRow;
  keys: string[];
  busy: boolean;
  onChange: (keys: string[], on: boolean) => void;
}) {
  const ref = useRef<HTMLInputElement>(null);
  const state = categoryState(group, keys);
  const changeable = changeableKeys(group, keys);
  useEffect(() => {
    if (ref.current) ref.current.indeterminate = state === 'indeterminate';
  }, [state]);
  return (
    <input
      ref={ref}
      type="checkbox"
      aria-label={`${category} for ${group.name}`}
      checked={state === 'checked'}
      disabled={changeable.length === 0}
      {...busyProps(busy)}
      onChange={() => !busy && onChange(changeable, state !== 'checked')}
    />
  );
}

function PermissionRow({
  entry,
  groups,
  busy,
  onToggle,
}: {
  entry: CatalogEntry;
  groups: PermissionGroupRow[];
  busy: boolean;
  onToggle: (group: PermissionGroupRow, on: boolean) => void;
}) {
  return (
    <tr>
      <th scope="row" className="permission-label">
        <span>{entry.label}</span>
        {entry.description !== undefined && (
          <Tooltip content={`About ${entry.label}: ${entry.description}`}>
            <button type="button" className="icon-button" aria-label={`About ${entry.label}`}>
              <InfoIcon size={14} />
            </button>
          </Tooltip>
        )}
        {!entry.enforced && (
          <Tooltip content={COMING_SOON_TEXT}>
            <span className="coming-soon" tabIndex={0}>
              Coming soon
            </span>
          </Tooltip>
        )}
      </th>
      {groups.map((group) => {
        const reason = lockReason(group, entry.key);
        const held = group.permissions.includes(entry.key);
        const box = (
          <input
            type="checkbox"
            aria-label={`${entry.label} for ${group.name}`}
            checked={held}
            disabled={reason !== null}
            {...busyProps(busy)}
            onChange={(e) => !busy && onToggle(group, e.target.checked)}
          />
        );
        return (
          <td key={group.id}>
            <span className="cell-box">
              {reason !== null ? (
                <Tooltip content={reason}>
                  <span className="disabled-wrapper" tabIndex={0}>
                    {box}
                  </span>
                </Tooltip>
              ) : (
                box
              )}
              {entry.key === STOCK_QUANTITY_KEY && group.stockWarning && (
                <Tooltip
                  content={`${group.name} still sees stock quantities on the count, adjust, receiving, stock history or report screens it can open.`}
                >
                  <span className="stock-warning" tabIndex={0} aria-label="Stock quantities still shown elsewhere">
                    <WarningIcon size={14} />
                  </span>
                </Tooltip>
              )}
            </span>
          </td>
        );
      })}
    </tr>
  );
}

function Dialogs({
  pending,
  groups,
  roles,
  busy,
  onClose,
  run,
}: {
  pending: Pending | null;
  groups: PermissionGroupRow[];
  roles: { value: string; label: string }[];
  busy: boolean;
  onClose: () => void;
  run: (action: () => Promise<unknown>, failure?: string, onRefusal?: (reason: unknown) => boolean) => Promise<void>;
}) {
  const [name, setName] = useState('');
  const errors = useFieldErrors();
  const [role, setRole] = useState('manager');
  const [source, setSource] = useState('');

  useEffect(() => {
    setName(pending?.kind === 'rename' ? pending.group.name : '');
    setRole('manager');
    setSource(groups[0]?.id ?? '');
    errors.clear();
  }, [pending, groups, errors.clear]);

  if (pending === null) return null;
  if (pending.kind === 'revert')
    return (
      <ConfirmDialog
        open
        title="Revert to default?"
        description={`This restores ${pending.group.name}'s original permission set. Any custom changes will be lost.`}
        confirmLabel="Revert"
        busy={busy}
        onConfirm={() => void run(() => revertToDefault(pending.group.id))}
        onCancel={onClose}
      />
    );
  if (pending.kind === 'delete')
    return (
      <ConfirmDialog
        open
        title="Delete group?"
        description={`"${pending.group.name}" will be removed. Staff assigned to it must be reassigned first.`}
        confirmLabel="Delete"
        destructive
        busy={busy}
        onConfirm={() => void run(() => deleteGroup(pending.group.id), 'Failed to delete group')}
        onCancel={onClose}
      />
    );

  const titles = { new: 'New Group', copy: 'Copy Group', rename: 'Rename group' } as const;
  const submitLabels = { new: 'Create', copy: 'Copy', rename: 'Save' } as const;
  // The core judges the name (blank, taken); its refusal stays in the dialog.
  function submit() {
    if (pending === null) return;
    if (pending.kind === 'new') void run(() => createGroup(name, role), undefined, errors.take);
    else if (pending.kind === 'copy') void run(() => copyGroup(source, name), undefined, errors.take);
    else if (pending.kind === 'rename') void run(() => renameGroup(pending.group.id, name), undefined, errors.take);
  }
  return (
    <Dialog
      as="form"
      className="roles-dialog"
      labelledBy="roles-dialog-title"
      dismissible={!busy}
      onClose={onClose}
      onSubmit={(e) => {
        e.preventDefault();
        if (!busy) submit();
      }}
    >
      <h2 id="roles-dialog-title" className="dialog-title">
        {titles[pending.kind]}
      </h2>
      <label className="roles-field">
        <span>Group name</span>
        <input
          value={name}
          placeholder={pending.kind === 'rename' ? undefined : 'e.g. Supervisor'}
          {...fieldErrorProps('roles-name-error', errors.errorFor('name'))}
          onChange={(e) => {
            setName(e.target.value);
            errors.clear('name');
          }}
        />
      </label>
      <FieldErrorText id="roles-name-error" message={errors.errorFor('name')} />
      {pending.kind === 'new' && (
        <label className="roles-field">
          <span>Base privilege tier</span>
          <select value={role} onChange={(e) => setRole(e.target.value)}>
            {roles.map((r) => (
              <option key={r.value} value={r.value}>
                {r.label}
              </option>
            ))}
          </select>
        </label>
      )}
      {pending.kind === 'copy' && (
        <label className="roles-field">
          <span>Copy permissions from</span>
          <select value={source} onChange={(e) => setSource(e.target.value)}>
            {groups.map((g) => (
              <option key={g.id} value={g.id}>
                {g.name}
              </option>
            ))}
          </select>
        </label>
      )}
      <div className="dialog-actions">
        <button type="button" className="btn" onClick={() => !busy && onClose()} {...(busy ? { 'aria-disabled': true } : {})}>
          Cancel
        </button>
        <button type="submit" className="btn btn-primary" {...busyProps(busy)}>
          {submitLabels[pending.kind]}
        </button>
      </div>
    </Dialog>
  );
}
