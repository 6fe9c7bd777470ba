// The add and edit forms of a customer. The core judges every value (a first
// name, a real date of birth not in the future) and names the field it
// refuses; the message is shown beneath that field and nothing else changes.
import { useId, useState, type FormEvent } from 'react';
import { useQueryClient } from '@tanstack/react-query';
import { invoke } from '../lib/bridge';
import { notify } from '../lib/notices';
import { invalidateTables } from '../lib/queryClient';
import { Dialog } from '../shared/dialog/Dialog';
import { useFieldErrors, type FieldErrors } from '../shared/forms/fieldErrors';
import { TextField } from '../shared/forms/fields';
import { CUSTOMER_TABLES, updateCustomer, type CustomerEdit, type CustomerRow } from './api';

const pad = (n: number) => String(n).padStart(2, '0');
const isoDay = (d: Date) => `${d.getFullYear()}-${pad(d.getMonth() + 1)}-${pad(d.getDate())}`;

/** The date picker's bounds: no future day, and no more than 120 years back. */
export function birthDateBounds(today = new Date()): { min: string; max: string } {
  return { max: isoDay(today), min: isoDay(new Date(today.getFullYear() - 120, today.getMonth(), today.getDate())) };
}

const CONTACT_FIELDS: Array<[keyof CustomerEdit, string, string]> = [
  ['firstName', 'First Name *', 'text'],
  ['lastName', 'Last Name', 'text'],
  ['email', 'Email', 'email'],
  ['phone', 'Phone Number', 'tel'],
  ['address', 'Address', 'text'],
  ['dateOfBirth', 'Date of Birth', 'date'],
];

function Field({ name, label, type, value, errors, onChange }: {
  name: string; label: string; type: string; value: string; errors: FieldErrors; onChange: (value: string) => void;
}) {
  return (
    <TextField
      label={label}
      type={type}
      value={value}
      error={errors.errorFor(name)}
      {...(type === 'date' ? birthDateBounds() : {})}
      onChange={(v) => {
        errors.clear(name);
        onChange(v);
      }}
    />
  );
}

/** Runs a save: a refusal of one field is shown beside it, anything else is logged and noticed. */
async function save(errors: FieldErrors, run: () => Promise<void>, failure: string, log: string): Promise<boolean> {
  errors.clear();
  try {
    await run();
    return true;
  } catch (reason) {
    if (!errors.take(reason)) {
      console.error(log, reason);
      notify({ kind: 'error', message: failure });
    }
    return false;
  }
}

export function AddCustomerDialog({ onClose, onCreated }: { onClose: () => void; onCreated: (id: string) => void }) {
  const titleId = useId();
  const client = useQueryClient();
  const errors = useFieldErrors();
  const [values, setValues] = useState<Record<string, string>>({});
  const [busy, setBusy] = useState(false);
  const set = (key: string, value: string) => setValues((v) => ({ ...v, [key]: value }));

  async function submit(event: FormEvent<HTMLFormElement>) {
    event.preventDefault();
    if (busy) return;
    setBusy(true);
    let created = '';
    const saved = await save(
      errors,
      async () => {
        created = (await invoke<{ id: string }>('customers.createCustomer', { fields: values })).id;
      },
      'Failed to create customer locally',
      'Failed to create customer',
    );
    setBusy(false);
    if (!saved) return;
    notify({ kind: 'success', message: 'Customer added successfully' });
    await invalidateTables(client, CUSTOMER_TABLES);
    onCreated(created);
  }

  return (
    <Dialog as="form" labelledBy={titleId} onSubmit={submit} onClose={onClose} noValidate>
      <h2 id={titleId} className="dialog-title">
        Add New Customer
      </h2>
      {CONTACT_FIELDS.map(([key, label, type]) => (
        <Field key={key} name={key} label={label} type={type} value={values[key] ?? ''} errors={errors} onChange={(v) => set(key, v)} />
      ))}
      <label className="form-field">
        <span>Gender</span>
        <select value={values.gender ?? ''} onChange={(e) => set('gender', e.target.value)}>
          <option value="">Select</option>
          <option value="male">Male</option>
          <option value="female">Female</option>
          <option value="other">Other</option>
        </select>
      </label>
      <fieldset>
        <legend>Medical Information</legend>
        <label className="form-field">
          <span>Allergies (Optional)</span>
          <textarea value={values.allergies ?? ''} onChange={(e) => set('allergies', e.target.value)} />
        </label>
        <label className="form-field">
          <span>Pre-existing Conditions (Optional)</span>
          <textarea value={values.medicalConditions ?? ''} onChange={(e) => set('medicalConditions', e.target.value)} />
        </label>
      </fieldset>
      <div className="dialog-actions">
        <button type="button" className="btn" onClick={onClose}>
          Cancel
        </button>
        <button type="submit" className="btn btn-primary" aria-disabled={busy || undefined}>
          {busy ? 'Saving...' : 'Save Customer'}
        </button>
      </div>
    </Dialog>
  );
}

/** The edit form changes only the contact fields; gender and the medical fields keep their stored values. */
export function EditCustomerDialog({ customer, onClose }: { customer: CustomerRow; onClose: () => void }) {
  const titleId = useId();
  const descriptionId = useId();
  const client = useQueryClient();
  const errors = useFieldErrors();
  const [values, setValues] = useState<CustomerEdit>({
    firstName: customer.firstName,
    lastName: customer.lastName,
    email: customer.email,
    phone: customer.phone,
    address: customer.address,
    dateOfBirth: customer.birthday ?? '',
  });
  const [busy, setBusy] = useState(false);

  async function submit(event: FormEvent<HTMLFormElement>) {
    event.preventDefault();
    if (busy) return;
    setBusy(true);
    const saved = await save(errors, async () => void (await updateCustomer(customer.id, values)), 'Failed to update customer', 'Failed to update customer');
    setBusy(false);
    if (!saved) return;
    notify({ kind: 'success', message: 'Customer updated successfully' });
    await invalidateTables(client, CUSTOMER_TABLES);
    onClose();
  }

  return (
    <Dialog as="form" labelledBy={titleId} describedBy={descriptionId} onSubmit={submit} onClose={onClose} noValidate>
      <h2 id={titleId} className="dialog-title">
        Edit Customer
      </h2>
      <p id={descriptionId} className="dialog-description">
        Update the customer's details below.
      </p>
      {CONTACT_FIELDS.map(([key, label, type]) => (
        <Field
          key={key}
          name={key}
          label={label}
          type={type}
          value={values[key]}
          errors={errors}
          onChange={(v) => setValues((current) => ({ ...current, [key]: v }))}
        />
      ))}
      <div className="dialog-actions">
        <button type="button" className="btn" onClick={onClose}>
          Cancel
        </button>
        <button type="submit" className="btn btn-primary" aria-disabled={busy || undefined}>
          {busy ? 'Saving...' : 'Save Changes'}
        </button>
      </div>
    </Dialog>
  );
}
