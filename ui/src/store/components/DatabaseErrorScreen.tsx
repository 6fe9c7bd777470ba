// What the page shows instead of everything else when the database cannot be
// opened: the error, a retry (a reload) and, behind a confirmation, a reset
// of this device's local data. The notice area is drawn here too, since the
// page's own one is among what this screen replaces.
import { useState } from 'react';
import { notify } from '../../lib/notices';
import { clearLocalStorage, reloadPage } from '../../lib/page';
import { ConfirmDialog } from '../../shared/dialog/ConfirmDialog';
import { FaultCard } from '../../shared/errors/FaultCard';
import { NoticeArea } from '../../shared/notices/NoticeArea';
import { discardLocalDatabaseBlob } from '../api/discardLocalDatabaseBlob';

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
        <FaultCard
          titleId="db-error-title"
          title="Database Error"
          lead="Kelvane encountered a critical error while setting up your local database:"
          detail={error.message}
        >
          <div className="fault-actions">
            <button type="button" className="btn btn-primary" onClick={reloadPage}>
              Retry Connection
            </button>
            <button type="button" className="btn" onClick={() => setConfirming(true)}>
              Reset App Data
            </button>
          </div>
        </FaultCard>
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
