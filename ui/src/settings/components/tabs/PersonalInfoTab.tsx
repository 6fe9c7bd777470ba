// The Personal Info tab: the owner's name and phone at the cloud account.
// The username and e-mail are shown but cannot change here. When the cloud
// is out of reach the core answers the account on this device instead; it
// says which fields only the cloud holds and whether editing is possible.
import { useQueryClient } from '@tanstack/react-query';
import { useId, useState } from 'react';
import { toBridgeError } from '../../../lib/errors';
import { notify } from '../../../lib/notices';
import { useBusyAction } from '../../../shared/a11y/busy';
import { useEditFocus } from '../../../shared/a11y/focus';
import { SubmitForm } from '../../../shared/forms/SubmitForm';
import { personalInfoKey, updatePersonalInfo, usePersonalInfo } from '../../api/account';
import { Card, TextField } from '../widgets';

export function PersonalInfoTab() {
  const info = usePersonalInfo();
  const queryClient = useQueryClient();
  const [editing, setEditing] = useState(false);
  const [first, setFirst] = useState('');
  const [last, setLast] = useState('');
  const [phone, setPhone] = useState('');
  const { editRef, formRef } = useEditFocus(editing);
  // The Save button sits in the card's header, outside the form it submits.
  const formId = useId();
  const saving = useBusyAction(async () => {
    try {
      await updatePersonalInfo({ first_name: first.trim(), last_name: last.trim(), phone: phone.trim() });
      notify({ kind: 'success', message: 'Profile updated successfully' });
      setEditing(false);
      await queryClient.invalidateQueries({ queryKey: personalInfoKey });
    } catch (reason) {
      notify({ kind: 'error', message: toBridgeError(reason).message || 'Failed to update profile' });
    }
  });

  if (info.isError)
    return (
      <Card title="Personal Information" description="Your name and contact details.">
        <p className="settings-error" role="alert">
          Failed to load your account details. Check your connection and try again.
        </p>
      </Card>
    );

  const data = info.data;
  function startEditing() {
    setFirst(data?.first_name ?? '');
    setLast(data?.last_name ?? '');
    setPhone(data?.phone ?? '');
    setEditing(true);
  }

  return (
    <Card
      title="Personal Information"
      description="Your name and contact details."
      actions={
        data !== undefined &&
        data.editable &&
        (editing ? (
          <>
            <button type="button" className="btn" onClick={() => !saving.busy && setEditing(false)}>
              Cancel
            </button>
            <button type="submit" form={formId} className="btn btn-primary" {...saving.busyProps}>
              Save Changes
            </button>
          </>
        ) : (
          <button ref={editRef} type="button" className="btn" onClick={startEditing}>
            Edit
          </button>
        ))
      }
    >
      {data === undefined ? (
        <p className="settings-loading" role="status">
          Loading…
        </p>
      ) : (
        <SubmitForm ref={formRef} id={formId} className="settings-form two-columns" onSubmit={() => void saving.run()} busy={saving.busy}>
          {data.notice !== null && (
            <p className="settings-note" role="note">
              {data.notice}
            </p>
          )}
          <TextField label="First Name" value={editing ? first : (data.first_name ?? '')} onChange={setFirst} readOnly={!editing} />
          <TextField label="Last Name" value={editing ? last : (data.last_name ?? '')} onChange={setLast} readOnly={!editing} />
          <TextField label="Username" value={data.username ?? ''} readOnly help="Used to sign in on tills." />
          <TextField label="Email" value={data.email ?? ''} readOnly help="Emails cannot be changed." />
          {data.cloudOnly.includes('phone') ? (
            <TextField label="Phone" value="" readOnly help="Kept in your Kelvane Cloud account only." />
          ) : (
            <TextField label="Phone" value={editing ? phone : (data.phone ?? '')} onChange={setPhone} readOnly={!editing} type="tel" />
          )}
        </SubmitForm>
      )}
    </Card>
  );
}
