// The Security tab's PIN change: current, new and confirmed PIN (digits
// only, at most four). The core checks the current PIN and stores the new
// one hashed; its answer is shown as it stands.
import { useState } from 'react';
import { toBridgeError } from '../../lib/errors';
import { notify } from '../../lib/notices';
import { useAuth } from '../../shared/session/authContext';
import { digitsOnly } from './PinInput';
import './auth.css';

export function ChangePinCard() {
  const { changePin } = useAuth();
  const [current, setCurrent] = useState('');
  const [next, setNext] = useState('');
  const [confirm, setConfirm] = useState('');
  const [busy, setBusy] = useState(false);

  async function submit() {
    if (current === '' || next === '' || confirm === '') {
      notify({ kind: 'error', message: 'All fields are required' });
      return;
    }
    if (next !== confirm) {
      notify({ kind: 'error', message: 'New PINs do not match' });
      return;
    }
    setBusy(true);
    try {
      const result = await changePin(current, next);
      notify({ kind: result.success ? 'success' : 'error', message: result.message });
      if (result.success) {
        setCurrent('');
        setNext('');
        setConfirm('');
      }
    } catch (reason) {
      notify({ kind: 'error', message: toBridgeError(reason).message });
    } finally {
      setBusy(false);
    }
  }

  const field = (label: string, value: string, set: (v: string) => void, autoComplete: string) => (
    <label className="pin-change-field">
      <span>{label}</span>
      <input
        type="password"
        inputMode="numeric"
        autoComplete={autoComplete}
        maxLength={4}
        value={value}
        onChange={(e) => set(digitsOnly(e.target.value))}
      />
    </label>
  );

  return (
    <section className="pin-change" aria-labelledby="pin-change-title">
      <h2 id="pin-change-title">Change PIN</h2>
      <form
        onSubmit={(e) => {
          e.preventDefault();
          void submit();
        }}
      >
        {field('Current PIN', current, setCurrent, 'current-password')}
        {field('New PIN', next, setNext, 'new-password')}
        {field('Confirm New PIN', confirm, setConfirm, 'new-password')}
        <button type="submit" className="btn btn-primary" disabled={busy} aria-busy={busy}>
          Update PIN
        </button>
      </form>
    </section>
  );
}
