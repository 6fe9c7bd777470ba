// The application frame: every screen a signed-in user reaches is drawn
// inside it (a layout route around them). It asks the core what to draw for
// the route and the user (system.getPageFrame) and decides nothing itself.
//
// The page is drawn only once the core has answered for this very route, so
// a route the user may not see is redirected before its screen renders.
// While the till is locked nothing of the page is drawn, only the lock
// overlay. Ctrl+L (⌘L on a Mac) locks. On a route change focus moves to the
// page's heading and one polite live region reads its title.
import { useQuery, useQueryClient } from '@tanstack/react-query';
import { useCallback, useEffect, useRef, useState, type MouseEvent as ReactMouseEvent, type TouchEvent } from 'react';
import { Navigate, Outlet, useLocation, useNavigate, useNavigationType } from 'react-router-dom';
import { isTouchDevice } from '../../auth/components/PinPad';
import { toBridgeError } from '../../lib/errors';
import { notify } from '../../lib/notices';
import { SIDEBAR_PEEK_KEY } from '../../settings/components/tabs/GeneralTab';
import { useAuth } from '../../shared/session/authContext';
import { useStore } from '../../shared/session/storeContext';
import { DatabaseStatus } from '../../store/components/DatabaseStatus';
import { AccountMenu, LeaveQuestion, useLeaveActions } from './AccountMenu';
import { getLockState, lockScreen, prefetchPageFrame, refreshPageFrames, setSidebarCollapsed, usePageFrame, type LockState, type PageFrame } from '../../shared/pageFrame/pageFrame';
import { BottomNav, MoreDrawer } from './BottomNav';
import { Header } from './Header';
import { LockOverlay } from './LockOverlay';
import { applyRadius, readRadius } from './radius';
import { Sidebar } from './Sidebar';
import { pullRefreshes, startsOnHorizontalScroller, swipeOutcome } from './swipe';
import './frame.css';

export const SLIDE_MS = 300;
const HEADING_WAIT_MS = 2000;

function readPeekPreference(): boolean {
  try {
    return window.localStorage.getItem(SIDEBAR_PEEK_KEY) !== 'false';
  } catch {
    return true;
  }
}

function useLock(userId: string | null) {
  const queryClient = useQueryClient();
  const key = ['system.lockState', userId];
  const query = useQuery({ queryKey: key, queryFn: getLockState, enabled: userId !== null, meta: { silent: true } });
  const lock = useCallback(
    async (accountSelection: boolean) => {
      try {
        const state = await lockScreen(accountSelection);
        queryClient.setQueryData<LockState>(['system.lockState', userId], state);
      } catch (reason) {
        notify({ kind: 'error', message: toBridgeError(reason).message });
      }
    },
    [queryClient, userId],
  );
  const reread = useCallback(() => void queryClient.invalidateQueries({ queryKey: ['system.lockState'] }), [queryClient]);
  return { state: query.data ?? null, lock, reread };
}

function isLockShortcut(e: KeyboardEvent): boolean {
  return (e.ctrlKey || e.metaKey) && !e.altKey && e.key.toLowerCase() === 'l';
}

/**
 * Moves focus to the new page's heading once it is drawn, and names it in the
 * live region. The first page the frame draws keeps the browser's focus when
 * the window opened on it (a reload, a typed address: the router calls that a
 * POP): the user is already there. Signing in navigates to the dashboard, so
 * that first page is a new one and gets the focus like any later page.
 */
function useRouteFocus(ready: boolean, path: string, openedHere: boolean, announce: (text: string) => void) {
  const first = useRef(true);
  const skipFirst = useRef(openedHere);
  useEffect(() => {
    if (!ready) return;
    if (first.current) {
      first.current = false;
      if (skipFirst.current) return;
    }
    const started = performance.now();
    let frame = 0;
    const look = () => {
      // A dialog that opened meanwhile keeps its focus.
      if (document.querySelector('[aria-modal="true"]') !== null) return;
      const heading = document.querySelector<HTMLElement>('#main h1, main h1');
      if (heading !== null) {
        if (!heading.hasAttribute('tabindex')) heading.tabIndex = -1;
        heading.focus({ preventScroll: false });
        announce(heading.textContent ?? '');
        return;
      }
      if (performance.now() - started < HEADING_WAIT_MS) frame = requestAnimationFrame(look);
    };
    frame = requestAnimationFrame(look);
    return () => cancelAnimationFrame(frame);
  }, [ready, path, announce]);
}

function RedirectTo({ to, notice, once }: { to: string; notice?: string | undefined; once: () => boolean }) {
  useEffect(() => {
    if (notice !== undefined && once()) notify({ kind: 'error', message: notice });
  }, [notice, once]);
  return <Navigate to={to} replace />;
}

export function AppFrame() {
  const auth = useAuth();
  const location = useLocation();
  const navigate = useNavigate();
  const navigationType = useNavigationType();
  const queryClient = useQueryClient();
  const route = location.pathname + location.search;
  const userId = auth.user?.id ?? null;
  const { activeStoreId } = useStore();
  const frameQuery = usePageFrame(userId, route, auth.isReady && auth.isAuthenticated);
  const lock = useLock(userId);
  const [announcement, setAnnouncement] = useState('');
  const [collapsed, setCollapsed] = useState<boolean | null>(null);
  const [moreOpen, setMoreOpen] = useState(false);
  const [slide, setSlide] = useState<'left' | 'right' | null>(null);
  const touch = useRef<{ x: number; y: number; scroller: boolean; atTop: boolean } | null>(null);
  const [peekEnabled] = useState(readPeekPreference);

  const frame: PageFrame | undefined = frameQuery.data;
  // Only an answer for this user, store and route lets the page draw: the
  // previous answer kept meanwhile may belong to another user or route.
  const current = frame !== undefined && !frameQuery.isPlaceholderData && frame.route === route ? frame : undefined;
  const locked = auth.isLocked || lock.state?.isLocked === true;

  const lockForSwitch = useCallback(() => void lock.lock(true), [lock]);
  const leave = useLeaveActions(frame?.exitQuestions ?? { switch: null, logout: null }, lockForSwitch);

  useEffect(() => applyRadius(readRadius()), []);
  // The navigation's own routes are read once ahead, so a click draws its page without waiting for the core.
  const prefetchedFor = useRef<string | null>(null);
  useEffect(() => {
    if (frame === undefined || userId === null || prefetchedFor.current === userId) return;
    prefetchedFor.current = userId;
    for (const item of [...frame.sidebarItems, ...frame.bottomItems]) void prefetchPageFrame(queryClient, userId, item.path);
  }, [frame, userId, queryClient]);
  const storeSeen = useRef(activeStoreId);
  useEffect(() => {
    if (storeSeen.current === activeStoreId) return;
    storeSeen.current = activeStoreId;
    void refreshPageFrames(queryClient);
  }, [activeStoreId, queryClient]);
  useEffect(() => {
    if (collapsed === null && frame !== undefined) setCollapsed(frame.sidebarCollapsed);
  }, [collapsed, frame]);
  useEffect(() => {
    if (!auth.isAuthenticated) return;
    const onKey = (e: KeyboardEvent) => {
      if (!isLockShortcut(e)) return;
      e.preventDefault();
      void lock.lock(false);
    };
    window.addEventListener('keydown', onKey);
    return () => window.removeEventListener('keydown', onKey);
  }, [auth.isAuthenticated, lock]);
  useEffect(() => {
    if (slide === null) return;
    const timer = setTimeout(() => setSlide(null), SLIDE_MS);
    return () => clearTimeout(timer);
  }, [slide]);

  // The answer can be read again before the redirect lands (the store context
  // settles meanwhile): the notice is shown once per visit of the address.
  const noticedFor = useRef<string | null>(null);
  const noticeOnce = useCallback(() => {
    if (noticedFor.current === location.key) return false;
    noticedFor.current = location.key;
    return true;
  }, [location.key]);

  const ready = current !== undefined && current.redirect === null && !locked;
  useRouteFocus(ready, location.pathname, navigationType === 'POP', setAnnouncement);
  // While the answer for a new address comes, the page already drawn stays
  // mounted (with its open dialogs and focus) when only the query changed,
  // or when moving between settings tabs: the settings screen guards its own
  // tabs, so nothing refused is drawn meanwhile.
  const drawn = useRef<{ userId: string | null; path: string; settings: boolean } | null>(null);
  if (current !== undefined)
    drawn.current = current.redirect === null ? { userId, path: location.pathname, settings: current.layout === 'settings' } : null;
  const keepDrawnPage =
    current === undefined &&
    drawn.current !== null &&
    drawn.current.userId === userId &&
    (drawn.current.path === location.pathname || (drawn.current.settings && location.pathname.startsWith('/settings')));

  if (!auth.isReady) return null;
  if (!auth.isAuthenticated) return <Navigate to="/login" replace />;
  if (locked)
    return (
      <LockOverlay accountSelection={lock.state?.forceAccountSelection === true} freshLoad={auth.isLocked} onUnlocked={lock.reread} />
    );
  if (current?.redirect) return <RedirectTo to={current.redirect.to} notice={current.redirect.notice} once={noticeOnce} />;
  if (frame === undefined) return null;

  const live = (
    <div className="sr-only frame-announcer" aria-live="polite">
      {announcement}
    </div>
  );
  if (frame.layout === 'settings')
    return (
      <>
        {(current !== undefined || keepDrawnPage) && <Outlet />}
        {live}
      </>
    );

  const isDefault = frame.layout === 'default';
  const isCollapsed = collapsed ?? frame.sidebarCollapsed;
  const toggleSidebar = () => {
    const next = !isCollapsed;
    setCollapsed(next);
    setSidebarCollapsed(next).catch((reason) => notify({ kind: 'error', message: toBridgeError(reason).message }));
  };

  const onTouchStart = (e: TouchEvent) => {
    const t = e.touches[0];
    if (!isDefault || t === undefined) return;
    const main = e.currentTarget as HTMLElement;
    touch.current = { x: t.clientX, y: t.clientY, scroller: startsOnHorizontalScroller(e.target), atTop: main.scrollTop <= 0 };
  };
  const onTouchEnd = (e: TouchEvent) => {
    const start = touch.current;
    const t = e.changedTouches[0];
    touch.current = null;
    if (start === null || t === undefined) return;
    const dx = t.clientX - start.x;
    const dy = t.clientY - start.y;
    if (pullRefreshes({ dx, dy, atTop: start.atTop })) {
      // No sync exists yet to run first; the cached answers are read again.
      void queryClient.invalidateQueries();
      return;
    }
    const outcome = swipeOutcome({ path: location.pathname, dx, dy, startedOnScroller: start.scroller });
    if (outcome?.kind === 'openMore') setMoreOpen(true);
    if (outcome?.kind === 'navigate') {
      setSlide(dx > 0 ? 'right' : 'left');
      navigate(outcome.to);
    }
  };

  const skip = (e: ReactMouseEvent) => {
    e.preventDefault();
    document.getElementById('main')?.focus();
  };

  return (
    <div className={`frame frame-${frame.layout}${isCollapsed || !isDefault ? ' sidebar-collapsed' : ''}`}>
      <a className="skip-link" href="#main" onClick={skip}>
        Skip to content
      </a>
      <Sidebar
        items={frame.sidebarItems}
        collapsed={isCollapsed}
        pinnedCollapsed={frame.layout === 'pos'}
        peekEnabled={peekEnabled && !isTouchDevice()}
        inventoryBadge={frame.inventoryBadge}
        onToggle={toggleSidebar}
        footer={<DatabaseStatus />}
        account={(onOpenChange) => (
          <AccountMenu exitQuestions={frame.exitQuestions} onSwitchAccount={lockForSwitch} onOpenChange={onOpenChange} showName={!isCollapsed} />
        )}
      />
      <div className="frame-body">
        {isDefault && (
          <Header frame={frame} account={<AccountMenu exitQuestions={frame.exitQuestions} onSwitchAccount={lockForSwitch} />} />
        )}
        <main
          id="main"
          tabIndex={-1}
          className={`frame-main${slide !== null ? ` slide-${slide}` : ''}`}
          onTouchStart={onTouchStart}
          onTouchEnd={onTouchEnd}
        >
          {(current !== undefined || keepDrawnPage) && <Outlet />}
        </main>
      </div>
      {isDefault && (
        <>
          <BottomNav items={frame.bottomItems} moreActive={frame.moreActive} onMore={() => setMoreOpen(true)} />
          <MoreDrawer open={moreOpen} items={frame.moreItems} leave={leave} onClose={() => setMoreOpen(false)} />
        </>
      )}
      <LeaveQuestion leave={leave} />
      {live}
    </div>
  );
}
