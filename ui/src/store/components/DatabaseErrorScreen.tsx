// What the page shows instead of everything else when the database cannot be
// opened: the error, a retry (a reload) and, behind a confirmation, a reset
// of this device's local data. The notice area is drawn here too, since the
// page's own one is among what this screen replaces.
import { useState } from 'react';
import { notify } from '../../lib/notices';
import { clearLocalStorage, reloadPage } from '../../lib/page';
import { ConfirmDialog } from '../../shared/dialog/ConfirmDialog';
import { WarningIcon } from '../../shared/icons';
import { NoticeArea } from '../../shared/notices/NoticeArea';
import { discardLocalDatabaseBlob } from '../api/discardLocalDatabaseBlob';
import '../../shared/errors/errors.css';

export const RESET_FAILED_MESSAGE =
  'Could not clear the local database, so nothing was reset. Close any other Kelvane tabs and try again.';
export const RESET_FAILED_NOTICE_MS = 10000;

export function DatabaseErrorScreen({ error }: { error: Error }) {
  const [confirming, setConfirming] = useState(false);
  const [busy, setBusy] = useState(false);

  async function reset() {
    setBusy(true);
    try {
      await discardLocalDatabaseBlob();
    } catch (reason) {
      console.error('[DB] Reset App Data could not discard the local database:', reason);
      notify({ kind: 'error', message: RESET_FAILED_MESSAGE, durationMs: RESET_FAILED_NOTICE_MS });
      setBusy(false);
      setConfirming(false);
      return;
    }
    clearLocalStorage();
    reloadPage();
  }

  return (
    <>
      <main className="fault-screen" aria-labelledby="db-error-title">
        <div className="fault-card">
          <span className="fault-icon">
            <WarningIcon size={28} />
          </span>
          <h1 id="db-error-title">Database Error</h1>
          <p>Kelvane encountered a critical error while setting up your local database:</p>
          <pre className="fault-detail">
            <code>{error.message}</code>
          </pre>
          <div className="fault-actions">
            <button type="button" className="btn btn-primary" onClick={reloadPage}>
              Retry Connection
            </button>
            <button type="button" className="btn" onClick={() => setConfirming(true)}>
              Reset App Data
            </button>
          </div>
        </div>
        <ConfirmDialog
          open={confirming}
          title="Reset all local data?"
          description="This deletes this device's local database and signs you out. A copy of the unreadable database is kept on this device so support can recover it, and anything already synced will come back from the cloud after you sign in again. Anything that never synced will be lost."
          confirmLabel="Reset App Data"
          cancelLabel="Cancel"
          destructive
          busy={busy}
          onConfirm={() => void reset()}
          onCancel={() => setConfirming(false)}
        />
      </main>
      <NoticeArea />
    </>
  );
}
