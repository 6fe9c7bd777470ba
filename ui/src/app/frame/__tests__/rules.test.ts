import { describe, expect, it, vi } from 'vitest';
import { greetingFor } from '../greeting';
import { badgeText } from '../Sidebar';
import { pullRefreshes, swipeOutcome } from '../swipe';
import { createPressTracker, DOUBLE_PRESS_MS } from '../themePress';

describe('the greeting by hour', () => {
  it.each([
    [0, 'Good morning,'],
    [11, 'Good morning,'],
    [12, 'Good noon,'],
    [13, 'Good afternoon,'],
    [16, 'Good afternoon,'],
    [17, 'Good evening,'],
    [23, 'Good evening,'],
  ])('at %i reads %s', (hour, text) => {
    expect(greetingFor(hour)).toBe(text);
  });
});

describe('a swipe', () => {
  const swipe = (path: string, dx: number, dy = 0, startedOnScroller = false) => swipeOutcome({ path, dx, dy, startedOnScroller });

  it.each([
    ['left on the dashboard: next screen', '/dashboard', -80, 0, { kind: 'navigate', to: '/inventory' }],
    ['right on inventory: previous screen', '/inventory/catalog', 80, 0, { kind: 'navigate', to: '/dashboard' }],
    ['right on the first screen: nothing', '/dashboard', 80, 0, null],
    ['left on the last screen opens More', '/customers', -80, 0, { kind: 'openMore' }],
    ['exactly 50 px is not enough', '/pos', -50, 0, null],
    ['more vertical than horizontal is a scroll', '/pos', -80, 90, null],
    ['off the four screens nothing moves', '/reports', -80, 0, null],
    ['a look-alike path is not a screen', '/posx', -80, 0, null],
  ])('%s', (_name, path, dx, dy, outcome) => {
    expect(swipe(path, dx, dy)).toEqual(outcome);
  });

  it('leaves a gesture that began on a sideways scroller to it', () => {
    expect(swipe('/dashboard', -200, 0, true)).toBeNull();
  });

  it.each([
    [{ dx: 0, dy: 120, atTop: true }, true],
    [{ dx: 0, dy: 120, atTop: false }, false],
    [{ dx: 0, dy: 60, atTop: true }, false],
    [{ dx: 150, dy: 120, atTop: true }, false],
  ])('pull %o refreshes: %s', (gesture, refreshes) => {
    expect(pullRefreshes(gesture)).toBe(refreshes);
  });
});

describe('the theme button', () => {
  it('opens the menu after the wait, or flips the theme on a second press within it', () => {
    vi.useFakeTimers();
    try {
      const tracker = createPressTracker();
      const open = vi.fn();
      const toggle = vi.fn();
      tracker.press(open, toggle);
      vi.advanceTimersByTime(DOUBLE_PRESS_MS - 1);
      tracker.press(open, toggle);
      vi.advanceTimersByTime(1000);
      expect(toggle).toHaveBeenCalledTimes(1);
      expect(open).not.toHaveBeenCalled();

      tracker.press(open, toggle);
      vi.advanceTimersByTime(DOUBLE_PRESS_MS);
      expect(open).toHaveBeenCalledTimes(1);
      // A press after the menu opened starts afresh instead of flipping.
      tracker.press(open, toggle);
      expect(toggle).toHaveBeenCalledTimes(1);
    } finally {
      vi.useRealTimers();
    }
  });
});

describe('the Inventory badge', () => {
  it.each([
    [1, '1'],
    [99, '99'],
    [100, '99+'],
    [150, '99+'],
  ])('%i reads %s', (count, text) => {
    expect(badgeText(count)).toBe(text);
  });
});
