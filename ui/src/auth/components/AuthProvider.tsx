// The authentication context. On mount it reads the stored session once
// (a saved user without a sign-in in this window stays locked until a PIN is
// entered); afterwards it follows the core: the signed-in user with the flags
// and permissions the core grants, read again after every sign-in and
// sign-out, every completed sync and every change to users or groups.
// Signing in or out drops every cached query, so no screen shows the
// previous user's data.
import { useQueryClient } from '@tanstack/react-query';
import { useCallback, useEffect, useMemo, useRef, useState, type ReactNode } from 'react';
import { APP_EVENTS, TABLES_CHANGED_EVENT, onPageEvent } from '../../lib/events';
import { AuthContext, type AuthState, type LoginOutcome } from '../../shared/session/authContext';
import { login as loginCommand, logout as logoutCommand } from '../api/login';
import { changePin as changePinCommand, verifyPin as verifyPinCommand } from '../api/pin';
import { getAccess, getSessionState, restoreSession, type Access, type SessionState } from '../api/session';

interface Snapshot {
  session: SessionState | null;
  access: Access | null;
}

const EMPTY: Snapshot = { session: null, access: null };
const SESSION_TABLES = new Set(['users', 'permission_groups']);

async function readSnapshot(): Promise<Snapshot> {
  const [session, access] = await Promise.all([getSessionState(), getAccess()]);
  return { session, access };
}

export function AuthProvider({ children }: { children: ReactNode }) {
  const queryClient = useQueryClient();
  const [snapshot, setSnapshot] = useState<Snapshot>(EMPTY);
  const [isReady, setReady] = useState(false);
  const [isLocked, setLocked] = useState(false);
  const live = useRef(true);

  const refresh = useCallback(async () => {
    try {
      const next = await readSnapshot();
      if (live.current) setSnapshot(next);
    } catch (reason) {
      console.error('[Auth] Failed to read the session', reason);
      if (live.current) setSnapshot(EMPTY);
    }
  }, []);

  useEffect(() => {
    live.current = true;
    (async () => {
      try {
        const restored = await restoreSession();
        if (live.current) setLocked(restored.locked === true);
      } catch (reason) {
        console.error('[Auth] Failed to restore the saved session', reason);
      }
      await refresh();
      if (live.current) setReady(true);
    })();
    return () => {
      live.current = false;
    };
  }, [refresh]);

  useEffect(() => onPageEvent(APP_EVENTS.syncCompleted, () => void refresh()), [refresh]);
  // The core signs the user out when the cloud refuses a revoked session.
  useEffect(() => onPageEvent(APP_EVENTS.authTokenCleared, () => void refresh()), [refresh]);
  useEffect(
    () =>
      onPageEvent<{ tables?: unknown } | undefined>(TABLES_CHANGED_EVENT, (detail) => {
        const tables = Array.isArray(detail?.tables) ? detail.tables : [];
        if (tables.some((t) => typeof t === 'string' && SESSION_TABLES.has(t))) void refresh();
      }),
    [refresh],
  );

  const login = useCallback(
    async (identifier: string, secret: string): Promise<LoginOutcome> => {
      const answer = await loginCommand(identifier, secret);
      if (answer.signedIn) {
        await queryClient.cancelQueries();
        queryClient.clear();
        setLocked(false);
        await refresh();
      }
      return { signedIn: answer.signedIn === true, inspection: answer.inspection === true };
    },
    [queryClient, refresh],
  );

  const logout = useCallback(async () => {
    await logoutCommand();
    await queryClient.cancelQueries();
    queryClient.clear();
    setLocked(false);
    await refresh();
  }, [queryClient, refresh]);

  const value = useMemo<AuthState>(() => {
    const s = snapshot.session;
    const user = s?.isAuthenticated ? s.user : null;
    return {
      user,
      isAuthenticated: user !== null,
      isReady,
      isLocked: user !== null && isLocked,
      login,
      logout,
      changePin: changePinCommand,
      verifyPin: verifyPinCommand,
      permissionGroup: s?.permissionGroup ?? null,
      permissions: new Set(user !== null ? (snapshot.access?.permissions ?? []) : []),
      isAdmin: user !== null && s?.isAdmin === true,
      canManageStockBatch: user !== null && s?.canManageStockBatch === true,
      canProcessSales: user !== null && s?.canProcessSales === true,
      canViewAllActivity: user !== null && s?.canViewAllActivity === true,
      isImpersonating: s?.isImpersonating === true,
      isInspecting: s?.isInspecting === true,
      isCloudLinked: s?.isCloudLinked === true,
      refresh,
    };
  }, [snapshot, isReady, isLocked, login, logout, refresh]);

  return <AuthContext.Provider value={value}>{children}</AuthContext.Provider>;
}
