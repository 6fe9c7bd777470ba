// The database context. On mount it opens the database once; its children
// render at once and are not held back (every query they send waits for the
// same open). When the open fails, the whole page below it is replaced by the
// database error screen.
import { createContext, useContext, useEffect, useMemo, useState, useSyncExternalStore, type ReactNode } from 'react';
import { isNativeHost } from '../../lib/bridge';
import { initDatabase } from '../api/initDatabase';
import { DatabaseErrorScreen } from './DatabaseErrorScreen';

export interface DatabaseState {
  /** The open succeeded. */
  isReady: boolean;
  /** The browser reports no network. */
  isOffline: boolean;
  /** The page runs inside the native window. */
  isNativeApp: boolean;
  /** This tab may not write (only ever true for the in-browser engine). */
  isReadOnlyTab: boolean;
  /** Why the open failed, or null. */
  error: Error | null;
}

const DatabaseContext = createContext<DatabaseState | null>(null);

function subscribeOnline(onChange: () => void): () => void {
  window.addEventListener('online', onChange);
  window.addEventListener('offline', onChange);
  return () => {
    window.removeEventListener('online', onChange);
    window.removeEventListener('offline', onChange);
  };
}

const readOffline = () => typeof navigator !== 'undefined' && navigator.onLine === false;

export function DatabaseProvider({ children }: { children: ReactNode }) {
  const [isReady, setReady] = useState(false);
  const [error, setError] = useState<Error | null>(null);
  const isOffline = useSyncExternalStore(subscribeOnline, readOffline, () => false);
  const isNativeApp = isNativeHost();

  useEffect(() => {
    let live = true;
    initDatabase().then(
      () => {
        if (live) setReady(true);
      },
      (reason: unknown) => {
        console.error('[DB] Failed to initialize database:', reason);
        if (live) setError(reason instanceof Error ? reason : new Error(String(reason)));
      },
    );
    return () => {
      live = false;
    };
  }, []);

  // The core behind the bridge is the one writer of its database file.
  const isReadOnlyTab = false;

  const value = useMemo<DatabaseState>(
    () => ({ isReady, isOffline, isNativeApp, isReadOnlyTab, error }),
    [isReady, isOffline, isNativeApp, isReadOnlyTab, error],
  );

  if (error !== null) return <DatabaseErrorScreen error={error} />;
  return <DatabaseContext.Provider value={value}>{children}</DatabaseContext.Provider>;
}

export function useDatabase(): DatabaseState {
  const state = useContext(DatabaseContext);
  if (state === null) throw new Error('useDatabase needs a DatabaseProvider above it');
  return state;
}
