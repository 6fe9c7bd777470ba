// The store context. It asks the core which store is active for the
// signed-in user (the core resolves it and keeps the device's choice) and
// exposes that store's profile, settings and words to every screen. The
// profile is read again after each change, each completed sync and each
// change of the stores table. The store's colour preset marks the document
// root ("theme-<id>" for any preset but the default).
import { useQuery, useQueryClient } from '@tanstack/react-query';
import { useCallback, useEffect, useMemo, useState, type ReactNode } from 'react';
import { useNavigate } from 'react-router-dom';
import { APP_EVENTS, onPageEvent } from '../../lib/events';
import { notify } from '../../lib/notices';
import { useAuth } from '../../shared/session/authContext';
import { StoreContext, type StoreState } from '../../shared/session/storeContext';
import {
  getStoreContext,
  setTheme as setThemeCommand,
  storeContextKey,
  switchStore as switchStoreCommand,
  updateStore,
  type StoreView,
} from '../api/storeProfile';
import './themes.css';

export const SWITCH_CANCEL_WAIT_MS = 5000;

/** Puts "theme-<id>" on the document root for any preset but the default, removing other presets first. */
export function applyThemeClass(theme: string): void {
  const root = document.documentElement;
  for (const name of Array.from(root.classList)) if (name.startsWith('theme-')) root.classList.remove(name);
  if (theme !== '' && theme !== 'default') root.classList.add(`theme-${theme}`);
}

export function StoreProvider({ children }: { children: ReactNode }) {
  const { user, isReady } = useAuth();
  const queryClient = useQueryClient();
  const navigate = useNavigate();
  const userId = user?.id ?? null;
  const key = storeContextKey(userId);
  const [isSwitchingStore, setSwitching] = useState(false);

  const query = useQuery({ queryKey: key, queryFn: getStoreContext, enabled: isReady, meta: { silent: true } });
  const view = query.data ?? null;

  useEffect(() => onPageEvent(APP_EVENTS.syncCompleted, () => void query.refetch()), [query]);
  useEffect(
    () =>
      onPageEvent<unknown>('widget-deeplink', (detail) => {
        if (typeof detail === 'string' && detail.startsWith('/')) navigate(detail);
      }),
    [navigate],
  );

  const theme = view?.theme ?? 'default';
  useEffect(() => applyThemeClass(theme), [theme]);

  const accept = useCallback((next: StoreView) => queryClient.setQueryData(key, next), [queryClient, key]);

  const updateStoreProfile = useCallback(
    async (changes: Record<string, unknown>) => {
      if (view?.storeProfile == null) {
        console.warn('[StoreContext] updateStoreProfile called with no storeProfile loaded - write skipped:', changes);
        throw new Error('No store profile is loaded on this device.');
      }
      accept(await updateStore(changes));
    },
    [view, accept],
  );

  const setTheme = useCallback(
    async (next: string) => {
      try {
        accept(await setThemeCommand(next));
      } catch (reason) {
        console.error('[StoreContext] Failed to save theme', reason);
        notify({ kind: 'warning', message: "Couldn't save your theme choice — it may not stick after reload." });
      }
    },
    [accept],
  );

  const switchStore = useCallback(
    async (storeId: string) => {
      setSwitching(true);
      try {
        const next = await switchStoreCommand(storeId);
        // Reads still in flight belong to the old store: wait for them a
        // little, then drop every cached answer.
        await Promise.race([queryClient.cancelQueries(), new Promise((r) => setTimeout(r, SWITCH_CANCEL_WAIT_MS))]);
        queryClient.clear();
        queryClient.setQueryData(storeContextKey(userId), next);
      } finally {
        setSwitching(false);
      }
    },
    [queryClient, userId],
  );

  const refetch = useCallback(async () => {
    await query.refetch();
  }, [query]);

  const value = useMemo<StoreState>(() => {
    const terms = view?.terminology ?? {};
    return {
      storeProfile: view?.storeProfile ?? null,
      settings: view?.settings ?? null,
      loading: !isReady || query.isPending,
      storeType: view?.storeType ?? 'pharmacy',
      theme,
      isInitialized: view?.isInitialized === true,
      vatPercentage: view?.vatPercentage ?? 0,
      currency: view?.currency ?? 'NGN',
      usesPrescriptions: view?.usesPrescriptions ?? true,
      t: (term: string) => terms[term] ?? term,
      activeStoreId: view?.activeStoreId ?? null,
      availableStores: view?.availableStores ?? [],
      updateStoreProfile,
      setTheme,
      switchStore,
      isSwitchingStore,
      refetch,
    };
  }, [view, isReady, query.isPending, theme, updateStoreProfile, setTheme, switchStore, isSwitchingStore, refetch]);

  return <StoreContext.Provider value={value}>{children}</StoreContext.Provider>;
}

/** The core's whole view of the active store (with the storefront address lock), shared with the context's cache. */
export function useStoreView(): StoreView | null {
  const { user, isReady } = useAuth();
  const query = useQuery({
    queryKey: storeContextKey(user?.id ?? null),
    queryFn: getStoreContext,
    enabled: isReady,
    meta: { silent: true },
  });
  return query.data ?? null;
}
