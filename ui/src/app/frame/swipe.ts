// Swipe navigation between the four main screens: what a finished touch
// gesture does. Pure, so the thresholds can be tested without touch events.
export const SWIPE_SCREENS = ['/dashboard', '/inventory', '/pos', '/customers'] as const;
export const SWIPE_MIN_PX = 50;

export type SwipeOutcome = { kind: 'navigate'; to: string } | { kind: 'openMore' } | null;

export interface SwipeGesture {
  /** The route the touch began on (path, no query). */
  path: string;
  dx: number;
  dy: number;
  /** The touch began on something that scrolls sideways: the gesture is its own. */
  startedOnScroller: boolean;
}

function screenIndex(path: string): number {
  return SWIPE_SCREENS.findIndex((p) => path === p || path.startsWith(`${p}/`));
}

export function swipeOutcome({ path, dx, dy, startedOnScroller }: SwipeGesture): SwipeOutcome {
  if (startedOnScroller) return null;
  if (Math.abs(dx) <= SWIPE_MIN_PX || Math.abs(dx) <= Math.abs(dy)) return null;
  const index = screenIndex(path);
  if (index < 0) return null;
  // A right swipe (finger moves right) brings the previous screen.
  const next = dx > 0 ? index - 1 : index + 1;
  if (next < 0) return null;
  if (next >= SWIPE_SCREENS.length) return { kind: 'openMore' };
  return { kind: 'navigate', to: SWIPE_SCREENS[next]! };
}

/** True when `start` or an ancestor scrolls horizontally. */
export function startsOnHorizontalScroller(start: EventTarget | null): boolean {
  for (let node = start instanceof Element ? start : null; node !== null; node = node.parentElement) {
    if (node.scrollWidth > node.clientWidth) {
      const overflow = getComputedStyle(node).overflowX;
      if (overflow === 'auto' || overflow === 'scroll') return true;
    }
  }
  return false;
}

export const PULL_REFRESH_PX = 80;

/** A downward pull that began at the top of the page, longer than the threshold and mostly vertical. */
export function pullRefreshes({ dx, dy, atTop }: { dx: number; dy: number; atTop: boolean }): boolean {
  return atTop && dy > PULL_REFRESH_PX && dy > Math.abs(dx);
}
