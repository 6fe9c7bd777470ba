// The credentials form of the sign-in page: a username or e-mail and the
// 4-digit PIN. An e-mail that no user of this device holds (asked 400 ms
// after typing stops) turns the PIN boxes into a password field, for the
// cloud account's password or an administrator's 12-digit access code.
// The submit button is busy while the core checks the PIN (bcrypt takes a
// noticeable moment). It is never `disabled`: a refused sign-in clears the
// PIN, and a disabled button would drop the focus it holds to the page.
import { useEffect, useRef, useState, type FormEvent } from 'react';
import { Link, useNavigate } from 'react-router-dom';
import { toBridgeError } from '../../lib/errors';
import { notify } from '../../lib/notices';
import { busyProps } from '../../shared/a11y/busy';
import { useAuth } from '../../shared/session/authContext';
import { hasLocalUser } from '../api/lookup';
import { PinInput, PIN_LENGTH } from './PinInput';
import { isTouchDevice, PinPad } from './PinPad';
import { SHAKE_MS } from './LockScreen';

export const EMAIL_CHECK_DELAY_MS = 400;

export interface CredentialsFormProps {
  /** Opened from the lock overlay's "Someone else": no onboarding links, a Cancel instead. */
  modeNew?: boolean;
  showKeypad?: boolean;
}

export function CredentialsForm({ modeNew = false, showKeypad }: CredentialsFormProps) {
  const { login } = useAuth();
  const navigate = useNavigate();
  const [identifier, setIdentifier] = useState('');
  const [pin, setPin] = useState('');
  const [password, setPassword] = useState('');
  const [passwordMode, setPasswordMode] = useState(false);
  const [busy, setBusy] = useState(false);
  const [shake, setShake] = useState(false);
  const live = useRef(true);
  const keypad = showKeypad ?? isTouchDevice();

  useEffect(() => {
    live.current = true;
    return () => {
      live.current = false;
    };
  }, []);

  // Which secret field to offer follows the identifier once typing pauses.
  useEffect(() => {
    const typed = identifier.trim();
    if (!typed.includes('@')) {
      setPasswordMode(false);
      return;
    }
    let current = true;
    const timer = setTimeout(() => {
      hasLocalUser(typed)
        .then((answer) => {
          if (current) setPasswordMode(answer.isCompleteEmail && !answer.exists);
        })
        .catch(() => {
          if (current) setPasswordMode(false);
        });
    }, EMAIL_CHECK_DELAY_MS);
    return () => {
      current = false;
      clearTimeout(timer);
    };
  }, [identifier]);

  const secret = passwordMode ? password : pin;
  const ready = passwordMode ? password.length >= 4 : pin.length === PIN_LENGTH;
  const canSubmit = identifier.trim() !== '' && ready && !busy;

  async function onSubmit(event: FormEvent) {
    event.preventDefault();
    if (!canSubmit) return;
    setBusy(true);
    try {
      const outcome = await login(identifier.trim().toLowerCase(), secret);
      // A sign-in re-renders the page as signed in, which may already have
      // taken this form away: greet and move on regardless.
      if (outcome.signedIn) {
        notify({ kind: 'success', message: 'Welcome back!' });
        navigate(outcome.inspection ? '/inspect' : '/dashboard');
        return;
      }
      if (!live.current) return;
      setPin('');
      setPassword('');
      setShake(true);
      setTimeout(() => live.current && setShake(false), SHAKE_MS);
      notify({ kind: 'error', message: 'Invalid credentials. Please try again.' });
    } catch (reason) {
      const message = toBridgeError(reason).message || 'Login failed. Database might not be initialized.';
      notify({ kind: 'error', message });
    } finally {
      if (live.current) setBusy(false);
    }
  }

  return (
    <form className="auth-card credentials-form" onSubmit={(e) => void onSubmit(e)} aria-labelledby="sign-in-title" noValidate>
      <h1 id="sign-in-title">Sign In</h1>
      <p className="auth-subtitle">Enter your details below to continue</p>
      <label className="field">
        <span className="field-label">Username or Email</span>
        <input
          type="text"
          name="identifier"
          autoComplete="username"
          autoCapitalize="none"
          spellCheck={false}
          placeholder="admin"
          value={identifier}
          onChange={(e) => setIdentifier(e.target.value.toLowerCase())}
          autoFocus
        />
      </label>
      {passwordMode ? (
        <label className="field">
          <span className="field-label">PIN or Access code</span>
          <input
            type="password"
            name="secret"
            autoComplete="current-password"
            placeholder="PIN, password, or 12-digit code"
            value={password}
            onChange={(e) => setPassword(e.target.value)}
          />
        </label>
      ) : (
        <div className="field">
          <span className="field-label" id="pin-label">
            PIN
          </span>
          <PinInput value={pin} onChange={setPin} shake={shake} disabled={busy} />
          {keypad && <PinPad value={pin} onChange={setPin} disabled={busy} />}
        </div>
      )}
      <button
        type="submit"
        className="btn btn-primary auth-submit"
        {...(busy ? busyProps(true) : canSubmit ? {} : { 'aria-disabled': true })}
      >
        {busy && <span className="spinner" aria-hidden="true" />}
        Authorize Entry
      </button>
      {modeNew ? (
        <button type="button" className="btn btn-ghost" onClick={() => navigate('/dashboard')}>
          Cancel
        </button>
      ) : (
        <p className="auth-links">
          <Link to="/login?tab=setup&step=register">Create account</Link>
          <Link to="/login?tab=setup&step=cloud">Cloud Setup</Link>
        </p>
      )}
    </form>
  );
}
