// The screen-level error fallback: an error thrown while drawing any screen
// is logged and reported as fatal; a failed code-chunk load reloads the page
// once per build; anything else replaces the page with a panel offering a
// reload and, behind a confirmation, a reset of this device's data.
import { Component, useState, type ErrorInfo, type ReactNode } from 'react';
import { claimChunkReload, isChunkLoadError, messageOf, reportCrash } from '../../lib/crash';
import { clearLocalStorage, reloadPage } from '../../lib/page';
import { ConfirmDialog } from '../dialog/ConfirmDialog';
import { FaultCard } from './FaultCard';
import './errors.css';

/** The in-browser database store that a reset deletes. */
export const LOCAL_DATABASE_STORE = 'keyval-store';

function deleteLocalDatabaseStore(): Promise<void> {
  return new Promise((resolve) => {
    try {
      if (typeof indexedDB === 'undefined') return resolve();
      const request = indexedDB.deleteDatabase(LOCAL_DATABASE_STORE);
      request.onsuccess = () => resolve();
      request.onerror = () => {
        console.error('Failed to delete local database', request.error);
        resolve();
      };
      // Another tab holds it open: the reset goes on; that tab's copy is gone on its next open.
      request.onblocked = () => resolve();
    } catch (error) {
      console.error('Failed to delete local database', error);
      resolve();
    }
  });
}

export function CrashPanel({ error }: { error: unknown }) {
  const [confirming, setConfirming] = useState(false);
  const [busy, setBusy] = useState(false);

  async function reset() {
    setBusy(true);
    await deleteLocalDatabaseStore();
    clearLocalStorage();
    reloadPage();
  }

  return (
    <main className="fault-screen" aria-labelledby="crash-title">
      <FaultCard
        titleId="crash-title"
        title="Something Went Wrong"
        lead="The application encountered an unexpected interface crash:"
        detail={messageOf(error)}
      >
        <div className="fault-actions">
          <button type="button" className="btn btn-primary" onClick={reloadPage}>
            Reload Application
          </button>
        </div>
        <button type="button" className="link-button fault-reset" onClick={() => setConfirming(true)}>
          Reset App Data
        </button>
      </FaultCard>
      <ConfirmDialog
        open={confirming}
        title="Reset App Data"
        description="This deletes all data stored on this device, including any sales, stock changes and counts that have not yet synced to the cloud. Those are not recoverable. Try reloading first, and only reset if support has told you to."
        confirmLabel="Delete local data and reset"
        cancelLabel="Keep my data"
        destructive
        busy={busy}
        onConfirm={() => void reset()}
        onCancel={() => setConfirming(false)}
      />
    </main>
  );
}

interface State {
  error: unknown;
  failed: boolean;
}

export class ErrorBoundary extends Component<{ children: ReactNode }, State> {
  override state: State = { error: null, failed: false };

  static getDerivedStateFromError(error: unknown): State {
    return { error, failed: true };
  }

  override componentDidCatch(error: unknown, info: ErrorInfo): void {
    console.error('Uncaught component error:', error, info.componentStack);
    reportCrash(error, true, { area: 'ui', componentStack: info.componentStack ?? undefined });
    if (isChunkLoadError(error) && claimChunkReload()) reloadPage();
  }

  override render(): ReactNode {
    if (this.state.failed) return <CrashPanel error={this.state.error} />;
    return this.props.children;
  }
}
