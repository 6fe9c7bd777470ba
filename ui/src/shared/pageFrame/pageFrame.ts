// system.getPageFrame and the frame's small commands: what the frame draws
// for a route and the signed-in user (the core applies every right), the
// sidebar's stored state and the shared screen lock.
import { keepPreviousData, useQuery, type QueryClient } from '@tanstack/react-query';
import { invoke } from '../../lib/bridge';
import { tableQueryKey } from '../../lib/queryClient';

export interface FrameAction {
  label: string;
  to: string;
  /** An overlay the page opens in place of navigating ("stock_count"). */
  opens?: string;
}

export interface NavItem {
  label: string;
  path: string;
  icon: string;
  tooltip?: string;
  raised?: boolean;
  active: boolean;
}

export interface ExitQuestion {
  title: string;
  text: string;
  confirmLabel: string;
  destructive: boolean;
  cancelLabel: string;
}

export interface PageFrame {
  route: string;
  layout: 'pos' | 'settings' | 'default';
  hideHeaderOnNarrow: boolean;
  title: string;
  description: string | null;
  greeting: { firstName: string } | null;
  primaryAction: FrameAction | null;
  secondaryAction: FrameAction | null;
  sidebarItems: NavItem[];
  bottomItems: NavItem[];
  moreItems: NavItem[];
  moreActive: boolean;
  inventoryBadge: number | null;
  sidebarCollapsed: boolean;
  redirect: { to: string; notice?: string } | null;
  storeSwitcher: {
    canSwitch: boolean;
    storeName: string;
    stores: { id: string; name: string | null; active: boolean }[];
    switchQuestion: { title: string; text: string } | null;
  };
  exitQuestions: { switch: ExitQuestion | null; logout: ExitQuestion | null };
}

export interface LockState {
  isLocked: boolean;
  forceAccountSelection: boolean;
}

const FRAME_TABLES = ['users', 'permission_groups', 'stores', 'stock_audit_drafts', 'stock_adjustment_drafts', '_sync_queue'];

const SCOPE = 'system.pageFrame';

export function pageFrameKey(userId: string | null, route: string) {
  return tableQueryKey(SCOPE, FRAME_TABLES, { userId, route });
}

/** Reads every frame answer again (a store switch changes them without touching a table). */
export function refreshPageFrames(client: QueryClient): Promise<void> {
  return client.invalidateQueries({ predicate: (q) => (q.queryKey[0] as { scope?: string } | undefined)?.scope === SCOPE });
}

export function prefetchPageFrame(client: QueryClient, userId: string | null, route: string): Promise<void> {
  return client.prefetchQuery({
    queryKey: pageFrameKey(userId, route),
    queryFn: () => invoke<PageFrame>('system.getPageFrame', { route }),
  });
}

export function usePageFrame(userId: string | null, route: string, enabled: boolean) {
  return useQuery({
    queryKey: pageFrameKey(userId, route),
    queryFn: () => invoke<PageFrame>('system.getPageFrame', { route }),
    enabled,
    // The chrome keeps the last answer while the next route's is read; the
    // page itself waits for its own (see AppFrame).
    placeholderData: keepPreviousData,
  });
}

export function setSidebarCollapsed(collapsed: boolean): Promise<{ sidebarCollapsed: boolean }> {
  return invoke('system.setSidebarCollapsed', { collapsed });
}

export function lockScreen(accountSelection: boolean): Promise<LockState> {
  return invoke<LockState>('system.lock', { accountSelection });
}

export function getLockState(): Promise<LockState> {
  return invoke<LockState>('system.getLockState');
}
