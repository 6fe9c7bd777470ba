// The theme button's double-press rule: one press opens the menu after
// 250 ms; a second press within those 250 ms cancels the menu and flips
// light and dark instead.
import type { ResolvedTheme } from '../../shared/theme/ThemeProvider';

export const DOUBLE_PRESS_MS = 250;

export interface PressTracker {
  /** Call on each press; `openMenu` runs once the wait passes without a second press. */
  press: (openMenu: () => void, toggle: () => void) => void;
  cancel: () => void;
}

export function createPressTracker(
  schedule: (fn: () => void, ms: number) => unknown = setTimeout,
  unschedule: (handle: unknown) => void = (h) => clearTimeout(h as ReturnType<typeof setTimeout>),
): PressTracker {
  let pending: unknown = null;
  return {
    press(openMenu, toggle) {
      if (pending !== null) {
        unschedule(pending);
        pending = null;
        toggle();
        return;
      }
      pending = schedule(() => {
        pending = null;
        openMenu();
      }, DOUBLE_PRESS_MS);
    },
    cancel() {
      if (pending !== null) unschedule(pending);
      pending = null;
    },
  };
}

export function flipped(theme: ResolvedTheme): ResolvedTheme {
  return theme === 'dark' ? 'light' : 'dark';
}
