// The Security tab's PIN change: current, new and confirmed PIN (digits
// only, four of them). The core checks the current PIN and stores the new
// one hashed; its answer is shown as it stands. A field holding more than
// four digits is marked, never cut to four: a cut PIN would be saved as a
// PIN its owner never typed.
import { useId, useState } from 'react';
import { toBridgeError } from '../../lib/errors';
import { notify } from '../../lib/notices';
import { busyProps } from '../../shared/a11y/busy';
import { SubmitForm } from '../../shared/forms/SubmitForm';
import { FieldErrorText, fieldErrorProps, useFieldErrors } from '../../shared/forms/fieldErrors';
import { useAuth } from '../../shared/session/authContext';
import { PIN_LENGTH } from './PinInput';
import './auth.css';

type PinField = 'current' | 'next' | 'confirm';

export const PIN_TOO_LONG = `A PIN has ${PIN_LENGTH} digits; this one has more.`;

function digits(text: string): string {
  return text.replace(/\D/g, '');
}

export function ChangePinCard() {
  const { changePin } = useAuth();
  const [values, setValues] = useState<Record<PinField, string>>({ current: '', next: '', confirm: '' });
  const [busy, setBusy] = useState(false);
  const errors = useFieldErrors();
  const ids = { current: useId(), next: useId(), confirm: useId() };

  function change(field: PinField, text: string) {
    const value = digits(text);
    setValues((v) => ({ ...v, [field]: value }));
    if (value.length > PIN_LENGTH) errors.set(field, PIN_TOO_LONG);
    else errors.clear(field);
  }

  async function submit() {
    const fields: PinField[] = ['current', 'next', 'confirm'];
    const tooLong = fields.find((f) => values[f].length > PIN_LENGTH);
    if (tooLong !== undefined) {
      errors.set(tooLong, PIN_TOO_LONG);
      return;
    }
    if (fields.some((f) => values[f] === '')) {
      notify({ kind: 'error', message: 'All fields are required' });
      return;
    }
    if (values.next !== values.confirm) {
      errors.set('confirm', 'New PINs do not match');
      return;
    }
    setBusy(true);
    try {
      const result = await changePin(values.current, values.next);
      notify({ kind: result.success ? 'success' : 'error', message: result.message });
      if (result.success) setValues({ current: '', next: '', confirm: '' });
    } catch (reason) {
      notify({ kind: 'error', message: toBridgeError(reason).message });
    } finally {
      setBusy(false);
    }
  }

  const field = (label: string, name: PinField, autoComplete: string) => (
    <div className="pin-change-field">
      <label htmlFor={`${ids[name]}-input`}>{label}</label>
      <input
        id={`${ids[name]}-input`}
        type="password"
        inputMode="numeric"
        autoComplete={autoComplete}
        value={values[name]}
        onChange={(e) => change(name, e.target.value)}
        {...fieldErrorProps(`${ids[name]}-error`, errors.errorFor(name))}
      />
      <FieldErrorText id={`${ids[name]}-error`} message={errors.errorFor(name)} />
    </div>
  );

  return (
    <section className="pin-change" aria-labelledby="pin-change-title">
      <h2 id="pin-change-title">Change PIN</h2>
      <SubmitForm busy={busy} onSubmit={() => void submit()}>
        {field('Current PIN', 'current', 'current-password')}
        {field('New PIN', 'next', 'new-password')}
        {field('Confirm New PIN', 'confirm', 'new-password')}
        <button type="submit" className="btn btn-primary" {...busyProps(busy)}>
          Update PIN
        </button>
      </SubmitForm>
    </section>
  );
}
