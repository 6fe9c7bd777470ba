// "Sessions & Devices": the cloud account's sessions with their device
// names (named by the core), log out of one or of all other devices, and
// for the store owner the till re-link code with its countdown. The
// countdown is computed here from the code's expiry once a second; it never
// asks the core on a tick.
import { useQueryClient } from '@tanstack/react-query';
import { useEffect, useState } from 'react';
import { toBridgeError } from '../../lib/errors';
import { notify } from '../../lib/notices';
import {
  generateRelinkCode,
  revokeAllSessions,
  revokeSession,
  sessionsKey,
  useCloudState,
  useRelinkCodeAccess,
  useSessions,
  type RelinkCode,
} from '../api/cloud';
import { expiryText, formatDateTime } from './format';
import './staff.css';

export function SessionsCard() {
  const queryClient = useQueryClient();
  const cloud = useCloudState();
  const linked = cloud.data?.isCloudLinked === true;
  const sessions = useSessions(linked);
  const access = useRelinkCodeAccess(linked);
  const [busy, setBusy] = useState(false);

  async function run(action: () => Promise<unknown>, done: string, failed: string) {
    setBusy(true);
    try {
      await action();
      notify({ kind: 'success', message: done });
    } catch (reason) {
      notify({ kind: 'error', message: toBridgeError(reason).message || failed });
    } finally {
      setBusy(false);
      await queryClient.invalidateQueries({ queryKey: sessionsKey });
    }
  }

  const list = sessions.data ?? [];
  return (
    <section className="settings-card sessions-card" aria-labelledby="sessions-title">
      <div className="settings-card-head">
        <div>
          <h2 id="sessions-title">Sessions &amp; Devices</h2>
          <p className="settings-card-description">Everywhere you&apos;re currently logged in.</p>
        </div>
        {list.length > 1 && (
          <div className="settings-card-actions">
            <button
              type="button"
              className="btn btn-danger"
              disabled={busy}
              onClick={() => void run(revokeAllSessions, 'Logged out of all other devices', 'Failed to log out other devices')}
            >
              Log out of all other devices
            </button>
          </div>
        )}
      </div>
      {cloud.data !== undefined && !linked ? (
        <p className="staff-empty">This device is not linked to Kelvane Cloud. Link it under Settings &gt; Data &amp; Sync.</p>
      ) : sessions.isError ? (
        <p className="settings-error" role="alert">
          Failed to load sessions. Check your connection and try again.
        </p>
      ) : sessions.data === undefined ? (
        <p className="settings-loading" role="status">
          Loading…
        </p>
      ) : list.length === 0 ? (
        <p className="staff-empty">No active sessions found</p>
      ) : (
        <ul className="sessions-list">
          {list.map((s) => (
            <li key={s.id} data-session-id={s.id}>
              <div className="sessions-device">
                <span className="sessions-name">{s.deviceName}</span>
                {s.isCurrent && <span className="staff-badge active">Current Device</span>}
              </div>
              <div className="sessions-meta">
                {s.deviceId !== null && <span>{s.deviceId}</span>}
                <span>{s.ipAddress}</span>
                <span>{formatDateTime(s.last_used_at)}</span>
              </div>
              {!s.isCurrent && (
                <button
                  type="button"
                  className="btn"
                  disabled={busy}
                  aria-label={`Log out ${s.deviceName}`}
                  onClick={() => void run(() => revokeSession(s.id), 'Session revoked', 'Failed to revoke session')}
                >
                  Log out
                </button>
              )}
            </li>
          ))}
        </ul>
      )}
      {access.data === true && <RelinkCodePanel />}
    </section>
  );
}

function RelinkCodePanel() {
  const [code, setCode] = useState<RelinkCode | null>(null);
  const [busy, setBusy] = useState(false);
  const [now, setNow] = useState(() => Date.now());

  useEffect(() => {
    if (code === null) return;
    setNow(Date.now());
    const timer = setInterval(() => setNow(Date.now()), 1000);
    return () => clearInterval(timer);
  }, [code]);

  async function generate() {
    setBusy(true);
    try {
      setCode(await generateRelinkCode());
    } catch (reason) {
      notify({ kind: 'error', message: toBridgeError(reason).message || 'Failed to generate a re-link code' });
    } finally {
      setBusy(false);
    }
  }

  async function copy() {
    if (code === null) return;
    try {
      await navigator.clipboard.writeText(code.code);
      notify({ kind: 'success', message: 'Code copied to clipboard' });
    } catch {
      notify({ kind: 'error', message: 'Could not copy the code; select it and copy it by hand.' });
    }
  }

  const countdown = code !== null ? expiryText(code.expires_at, now) : null;
  return (
    <div className="relink-panel">
      <button type="button" className="btn" disabled={busy} aria-busy={busy} onClick={() => void generate()}>
        Generate till re-link code
      </button>
      {code !== null && (
        <div className="relink-code" aria-live="polite">
          <div className="relink-code-row">
            <code className="relink-code-value">{code.code}</code>
            <button type="button" className="btn" disabled={countdown === null} onClick={() => void copy()}>
              Copy
            </button>
          </div>
          <p>
            On the unlinked till, open Settings &gt; Data, choose &quot;Have a re-link code?&quot; and enter this code. It works once, only for
            this store, and is shown only now.
          </p>
          <p className="relink-countdown">{countdown ?? 'This code has expired. Generate a new one.'}</p>
        </div>
      )}
    </div>
  );
}
