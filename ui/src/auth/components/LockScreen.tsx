// The lock screen: a tile per recent user of this device, and the PIN entry
// of the chosen one. Used by the sign-in page and by the full-screen lock.
//
// PIN entry submits by itself at the fourth digit, 75 ms later so the last
// box is drawn first. A refused PIN clears the boxes and shakes them; after
// the fifth miss the identifier is locked and the boxes refuse input while
// the remaining time, as the core reports it, counts down each second.
// Focus stays in the PIN field throughout. A screen reader hears a refusal
// once (no notice repeats the inline message) and the lockout twice: when
// it starts and when it ends, never the ticking countdown.
import { useCallback, useEffect, useId, useRef, useState } from 'react';
import { useNavigate } from 'react-router-dom';
import { nativePlatform } from '../../lib/bridge';
import { toBridgeError } from '../../lib/errors';
import { notify } from '../../lib/notices';
import { announce } from '../../shared/a11y/focus';
import { ConfirmDialog } from '../../shared/dialog/ConfirmDialog';
import { useAuth } from '../../shared/session/authContext';
import { lockoutStatus } from '../api/lookup';
import { forgetRecentUser } from '../api/recentUsers';
import type { RecentUser } from '../api/signInStatus';
import { PinInput } from './PinInput';
import { isTouchDevice, PinPad } from './PinPad';

export const SUBMIT_DELAY_MS = 75;
export const SHAKE_MS = 500;
const ACCENTS = 6;

export function initialsOf(user: Pick<RecentUser, 'first_name' | 'last_name' | 'username'>): string {
  const first = (user.first_name ?? '').trim();
  const last = (user.last_name ?? '').trim();
  const text = (first.charAt(0) + last.charAt(0)).toUpperCase();
  return text !== '' ? text : (user.username ?? '?').charAt(0).toUpperCase();
}

export function roleLabel(role: string | null | undefined): string {
  return (role ?? '').replace(/_/g, ' ');
}

function isMac(): boolean {
  const platform = nativePlatform();
  if (platform !== null) return platform === 'macos';
  return typeof navigator !== 'undefined' && /Mac/i.test(navigator.platform || navigator.userAgent);
}

const lockedMessage = (remaining: string) => `Too many attempts. Try again in ${remaining}.`;

const wait = (ms: number) => new Promise<void>((resolve) => setTimeout(resolve, ms));

export interface LockScreenProps {
  users: RecentUser[];
  onSomeoneElse: () => void;
  /** The lock overlay's unlock; without it a sign-in goes to the dashboard. */
  onUnlocked?: (user: RecentUser) => void;
  /** After a tile was removed from this device. */
  onUsersChanged?: () => void;
  onSetUpNewDevice?: () => void;
  /** Shows the on-screen keypad (default: on touch devices). */
  showKeypad?: boolean;
  /** Opens on this user's PIN entry instead of the tiles (the lock overlay). */
  initialUser?: RecentUser;
}

export function LockScreen({ users, onSomeoneElse, onUnlocked, onUsersChanged, onSetUpNewDevice, showKeypad, initialUser }: LockScreenProps) {
  const [chosen, setChosen] = useState<RecentUser | null>(initialUser ?? null);
  const keypad = showKeypad ?? isTouchDevice();
  if (chosen !== null)
    return <PinEntry user={chosen} onBack={() => setChosen(null)} showKeypad={keypad} {...(onUnlocked ? { onUnlocked } : {})} />;
  return (
    <UserSelection
      users={users}
      onChoose={setChosen}
      onSomeoneElse={onSomeoneElse}
      {...(onUsersChanged ? { onUsersChanged } : {})}
      {...(onSetUpNewDevice ? { onSetUpNewDevice } : {})}
    />
  );
}

interface UserSelectionProps {
  users: RecentUser[];
  onChoose: (user: RecentUser) => void;
  onSomeoneElse: () => void;
  onUsersChanged?: () => void;
  onSetUpNewDevice?: () => void;
}

function UserSelection({ users, onChoose, onSomeoneElse, onUsersChanged, onSetUpNewDevice }: UserSelectionProps) {
  const [removing, setRemoving] = useState<RecentUser | null>(null);
  const [busy, setBusy] = useState(false);

  async function confirmRemove() {
    if (removing === null) return;
    setBusy(true);
    try {
      await forgetRecentUser(removing.username);
      onUsersChanged?.();
    } catch (reason) {
      notify({ kind: 'error', message: toBridgeError(reason).message });
    } finally {
      setBusy(false);
      setRemoving(null);
    }
  }

  return (
    <section className="auth-card lock-screen" aria-labelledby="lock-title">
      <h1 id="lock-title">Welcome Back</h1>
      <p className="auth-subtitle">{users.length === 1 ? 'Select your profile to continue' : "Who's clocking in?"}</p>
      <ul className="user-tiles">
        {users.map((user, index) => (
          <li key={user.id ?? user.username} className="user-tile-item">
            <button type="button" className="user-tile" onClick={() => onChoose(user)}>
              <span className={`user-avatar accent-${index % ACCENTS}`} aria-hidden="true">
                {initialsOf(user)}
              </span>
              <span className="user-tile-name">{user.first_name || user.username}</span>
              <span className="user-tile-role">{roleLabel(user.role)}</span>
            </button>
            <button
              type="button"
              className="user-tile-remove"
              aria-label="Remove from this device"
              title="Remove from this device"
              onClick={() => setRemoving(user)}
            >
              {'\u00D7'}
            </button>
          </li>
        ))}
        <li className="user-tile-item">
          <button type="button" className="user-tile user-tile-other" onClick={onSomeoneElse}>
            <span className="user-avatar accent-none" aria-hidden="true">
              +
            </span>
            <span className="user-tile-name">Someone else</span>
          </button>
        </li>
      </ul>
      <p className="lock-hint">
        Tip: press <kbd>{isMac() ? '\u2318L' : 'Ctrl+L'}</kbd> anytime to lock the app instantly.
      </p>
      {onSetUpNewDevice !== undefined && (
        <p className="auth-footnote">
          Not setting up for these accounts?{' '}
          <button type="button" className="link-button" onClick={onSetUpNewDevice}>
            Set Up as New Device
          </button>
        </p>
      )}
      <ConfirmDialog
        open={removing !== null}
        title="Remove from this screen"
        description={`Remove ${removing?.first_name || removing?.username || ''}'s quick-login tile from this device? Their account stays active - they can still sign back in with their username and PIN, and they'll reappear here after that.`}
        confirmLabel="Remove"
        destructive
        busy={busy}
        onConfirm={() => void confirmRemove()}
        onCancel={() => setRemoving(null)}
      />
    </section>
  );
}

interface PinEntryProps {
  user: RecentUser;
  onBack: () => void;
  onUnlocked?: (user: RecentUser) => void;
  showKeypad: boolean;
}

function PinEntry({ user, onBack, onUnlocked, showKeypad }: PinEntryProps) {
  const { login } = useAuth();
  const navigate = useNavigate();
  const [pin, setPin] = useState('');
  const [busy, setBusy] = useState(false);
  const [shake, setShake] = useState(false);
  const [error, setError] = useState<string | null>(null);
  const [lockedFor, setLockedFor] = useState<string | null>(null);
  const [showForgot, setShowForgot] = useState(false);
  const statusId = useId();
  const live = useRef(true);
  const wasLocked = useRef(false);
  const firstName = user.first_name || user.username;

  useEffect(() => {
    live.current = true;
    return () => {
      live.current = false;
    };
  }, []);

  /** Reads the lockout; answers whether the identifier is locked now. */
  const checkLockout = useCallback(async () => {
    try {
      const status = await lockoutStatus(user.username);
      if (!live.current) return status.locked;
      setLockedFor(status.locked ? status.remaining : null);
      return status.locked;
    } catch {
      return false;
    }
  }, [user.username]);

  useEffect(() => {
    void checkLockout();
  }, [checkLockout]);

  useEffect(() => {
    const locked = lockedFor !== null;
    if (locked === wasLocked.current) return;
    wasLocked.current = locked;
    // Only the change between locked and open is spoken, not each new remaining time.
    announce(locked ? lockedMessage(lockedFor) : 'You can enter your PIN again.');
  }, [lockedFor]);

  useEffect(() => {
    if (lockedFor === null) return;
    const timer = setInterval(() => void checkLockout(), 1000);
    return () => clearInterval(timer);
  }, [lockedFor, checkLockout]);

  /** Clears and shakes the boxes; `message` is shown and spoken, or none when the lockout speaks instead. */
  function refuse(message: string | null) {
    setPin('');
    setError(message);
    if (message !== null) announce(message);
    setShake(true);
    setTimeout(() => live.current && setShake(false), SHAKE_MS);
  }

  async function submit(value: string) {
    if (busy || lockedFor !== null) return;
    setBusy(true);
    await wait(SUBMIT_DELAY_MS);
    try {
      const outcome = await login(user.username, value);
      // Signing in may already have taken this screen away: greet regardless.
      if (outcome.signedIn) {
        notify({ kind: 'success', message: `Welcome back, ${firstName}!` });
        if (onUnlocked) onUnlocked(user);
        else navigate(outcome.inspection ? '/inspect' : '/dashboard');
        return;
      }
      if (!live.current) return;
      const nowLocked = await checkLockout();
      // The lockout's own announcement says why; the refusal would only repeat it.
      refuse(nowLocked ? null : 'Incorrect PIN. Please try again.');
    } catch (reason) {
      refuse(toBridgeError(reason).message || 'Login failed. Please try again.');
      await checkLockout();
    } finally {
      if (live.current) setBusy(false);
    }
  }

  const disabled = busy || lockedFor !== null;
  return (
    <section className="auth-card pin-entry" aria-labelledby="pin-title" aria-busy={busy}>
      <h1 id="pin-title">Welcome back, {firstName}</h1>
      <p className="auth-subtitle">Enter your PIN to unlock</p>
      <PinInput
        value={pin}
        onChange={(v) => {
          setPin(v);
          if (v !== '') setError(null);
        }}
        onComplete={(v) => void submit(v)}
        disabled={disabled}
        shake={shake}
        autoFocus
        describedBy={statusId}
      />
      <div id={statusId} className="pin-status">
        {lockedFor !== null ? (
          <p className="pin-locked">{lockedMessage(lockedFor)}</p>
        ) : error !== null ? (
          <p className="pin-error">{error}</p>
        ) : busy ? (
          <p className="pin-busy">
            <span className="spinner" aria-hidden="true" /> Checking your PIN…
          </p>
        ) : null}
      </div>
      {showKeypad && <PinPad value={pin} onChange={setPin} onComplete={(v) => void submit(v)} disabled={disabled} />}
      <div className="pin-actions">
        <button type="button" className="btn btn-ghost" onClick={onBack}>
          Back
        </button>
        <button type="button" className="link-button" aria-expanded={showForgot} onClick={() => setShowForgot((v) => !v)}>
          Forgot PIN?
        </button>
      </div>
      {showForgot && (
        <div className="forgot-pin">
          <p>A PIN can only be reset by an admin on this store — it is stored hashed on the device and can't be recovered or emailed.</p>
          <p>Ask an admin to open Settings → Staff, edit your account and set a new PIN. They can do it on this device, offline.</p>
        </div>
      )}
    </section>
  );
}
