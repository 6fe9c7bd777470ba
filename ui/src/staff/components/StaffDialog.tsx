// The add / edit dialog of a staff member. The core checks the form in its
// own order and answers the first refusal, tied to its field when it has
// one; the dialog shows it there and keeps what was typed.
import { useId, useState, type FormEvent } from 'react';
import { toBridgeError } from '../../lib/errors';
import { notify } from '../../lib/notices';
import { Dialog } from '../../shared/dialog/Dialog';
import { useFieldErrors } from '../../shared/forms/fieldErrors';
import { useStore } from '../../shared/session/storeContext';
import { SelectField, TextField } from '../../shared/forms/fields';
import { createStaff, updateStaff, useStaffGroups, type StaffForm, type StaffRow } from '../api/staff';

const PIN_NOTE =
  'PIN changed. Restart the app (or refresh the tab, if using it in a browser) on that person\'s device to apply it right away.';

export interface StaffDialogProps {
  /** The row to edit, or null to add a staff member. */
  user: StaffRow | null;
  stores: { id: string; name: string | null }[];
  onClose: () => void;
  onSaved: () => void;
}

export function StaffDialog({ user, stores, onClose, onSaved }: StaffDialogProps) {
  const titleId = useId();
  const { activeStoreId } = useStore();
  const groups = useStaffGroups();
  const errors = useFieldErrors();
  const editing = user !== null;
  const [failure, setFailure] = useState<string | null>(null);
  const [busy, setBusy] = useState(false);
  const initialStore = editing ? (user.store_id ?? '') : '';
  const [form, setForm] = useState({
    first_name: user?.first_name ?? '',
    last_name: user?.last_name ?? '',
    username: user?.username ?? '',
    pin: '',
    email: user?.email ?? '',
    permission_group_id: user?.permission_group_id ?? '',
    store_id: user !== null ? (user.store_id ?? '') : (activeStoreId ?? ''),
  });

  function set(key: keyof typeof form, value: string) {
    setForm((current) => ({ ...current, [key]: value }));
    errors.clear(key);
    setFailure(null);
  }

  async function submit(event: FormEvent) {
    event.preventDefault();
    if (busy) return;
    setBusy(true);
    setFailure(null);
    // A blank e-mail is stored as none: the column is unique, and two
    // empty texts would clash.
    const data: StaffForm = {
      first_name: form.first_name.trim(),
      last_name: form.last_name.trim(),
      username: form.username.trim().toLowerCase(),
      email: form.email.trim() === '' ? null : form.email.trim(),
      permission_group_id: form.permission_group_id,
      pin: form.pin,
      // An edit moves the user only when the store was changed here: a main
      // account without a store would otherwise be tied to the first one.
      ...(stores.length > 1 && form.store_id !== '' && form.store_id !== initialStore ? { store_id: form.store_id } : {}),
    };
    try {
      if (editing) {
        const answer = await updateStaff(user.id, data);
        notify({ kind: 'success', message: 'Staff account updated successfully' });
        if (answer.pinChanged) notify({ kind: 'info', message: PIN_NOTE, durationMs: 8000 });
      } else {
        await createStaff(data);
        notify({ kind: 'success', message: 'Staff account created successfully' });
      }
      onSaved();
      onClose();
    } catch (reason) {
      if (!errors.take(reason))
        setFailure(toBridgeError(reason).message || (editing ? 'Failed to update staff account' : 'Failed to create staff account'));
    } finally {
      setBusy(false);
    }
  }

  return (
    <Dialog as="form" className="form-dialog staff-dialog" labelledBy={titleId} onSubmit={(e) => void submit(e)} onClose={onClose} dismissible={!busy} noValidate>
      <h2 id={titleId} className="dialog-title">
        {editing ? 'Edit Staff Member' : 'Add New Staff Member'}
      </h2>
      <div className="form-dialog-body staff-form">
        <TextField label="First Name *" value={form.first_name} onChange={(v) => set('first_name', v)} error={errors.errorFor('first_name')} />
        <TextField label="Last Name *" value={form.last_name} onChange={(v) => set('last_name', v)} error={errors.errorFor('last_name')} />
        <TextField
          label="Username *"
          value={form.username}
          onChange={(v) => set('username', v.toLowerCase())}
          error={errors.errorFor('username')}
          autoComplete="off"
        />
        <TextField
          label={editing ? 'New Login PIN' : 'Login PIN *'}
          value={form.pin}
          onChange={(v) => set('pin', v.replace(/\D/g, '').slice(0, 4))}
          error={errors.errorFor('pin')}
          type="password"
          inputMode="numeric"
          autoComplete="new-password"
          maxLength={4}
          {...(editing ? { help: 'Leave blank to keep existing PIN' } : {})}
        />
        <TextField label="Email (Optional)" value={form.email} onChange={(v) => set('email', v)} error={errors.errorFor('email')} type="email" />
        <SelectField
          label="Group *"
          value={form.permission_group_id}
          onChange={(v) => set('permission_group_id', v)}
          error={errors.errorFor('permission_group_id')}
          options={[
            { value: '', label: groups.isLoading ? 'Loading groups…' : 'Select a group' },
            ...(groups.data ?? []).map((g) => ({ value: g.id, label: g.name })),
          ]}
        />
        {stores.length > 1 && (
          <SelectField
            label="Assigned Store"
            value={form.store_id}
            onChange={(v) => set('store_id', v)}
            error={errors.errorFor('store_id')}
            options={[
              ...(editing && initialStore === '' ? [{ value: '', label: 'Every store (main account)' }] : []),
              ...stores.map((s) => ({ value: s.id, label: s.name ?? s.id })),
            ]}
          />
        )}
        {failure !== null && (
          <p className="field-error staff-form-failure" role="alert">
            {failure}
          </p>
        )}
      </div>
      <div className="dialog-actions">
        <button type="button" className="btn" onClick={onClose} disabled={busy}>
          Cancel
        </button>
        <button type="submit" className="btn btn-primary" disabled={busy} aria-busy={busy}>
          {editing ? 'Save Changes' : 'Add Staff Member'}
        </button>
      </div>
    </Dialog>
  );
}
