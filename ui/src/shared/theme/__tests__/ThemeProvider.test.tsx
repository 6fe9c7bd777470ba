import { act, render, screen } from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import { afterEach, describe, expect, it, vi } from 'vitest';
import { THEME_STORAGE_KEY, ThemeProvider } from '../ThemeProvider';
import { ThemeSwitch } from '../ThemeSwitch';
import { installNative } from '../../../test/nativeStub';

type MediaListener = () => void;

function stubSystemDark(initial: boolean) {
  const listeners = new Set<MediaListener>();
  const media = {
    matches: initial,
    addEventListener: (_: string, fn: MediaListener) => listeners.add(fn),
    removeEventListener: (_: string, fn: MediaListener) => listeners.delete(fn),
  };
  vi.stubGlobal('matchMedia', () => media);
  return (dark: boolean) => {
    media.matches = dark;
    for (const fn of listeners) fn();
  };
}

function navBarCalls(stub: ReturnType<typeof installNative>) {
  return stub.calls().filter(([c]) => c === 'set_nav_bar_light').map(([, a]) => a);
}

function renderTheme() {
  return render(
    <ThemeProvider>
      <ThemeSwitch />
    </ThemeProvider>,
  );
}

afterEach(() => vi.unstubAllGlobals());

describe('the theme holder', () => {
  it.each([
    ['nothing stored', null, false, 'light', true],
    ['"dark" stored', 'dark', false, 'dark', false],
    ['"system" with a dark system', 'system', true, 'dark', false],
    ['"system" with a light system', 'system', false, 'light', true],
    ['an unknown value stored', 'sepia', true, 'light', true],
  ])('with %s applies %s and reports isLight', (_label, stored, systemDark, applied, isLight) => {
    stubSystemDark(systemDark);
    if (stored !== null) window.localStorage.setItem(THEME_STORAGE_KEY, stored);
    const stub = installNative('linux', { set_nav_bar_light: () => null });
    renderTheme();
    expect(document.documentElement.dataset.theme).toBe(applied);
    expect(document.documentElement.classList.contains('dark')).toBe(applied === 'dark');
    expect(navBarCalls(stub)).toEqual([{ isLight }]);
  });

  it('stores a new choice and reports each apply, including system preference changes', async () => {
    const setSystemDark = stubSystemDark(false);
    const stub = installNative('linux', { set_nav_bar_light: () => null });
    renderTheme();

    await userEvent.click(screen.getByRole('radio', { name: 'Dark' }));
    expect(window.localStorage.getItem(THEME_STORAGE_KEY)).toBe('dark');
    await userEvent.click(screen.getByRole('radio', { name: 'System' }));
    act(() => setSystemDark(true));

    expect(navBarCalls(stub)).toEqual([{ isLight: true }, { isLight: false }, { isLight: true }, { isLight: false }]);
    expect(document.documentElement.dataset.theme).toBe('dark');
  });

  it('ignores a refused set_nav_bar_light and works without any bridge', async () => {
    stubSystemDark(false);
    const unhandled = vi.fn();
    window.addEventListener('unhandledrejection', unhandled);
    installNative('linux', {});
    renderTheme();
    delete window.__KELVANE_NATIVE__;
    await userEvent.click(screen.getByRole('radio', { name: 'Dark' }));
    await new Promise((r) => setTimeout(r, 0));
    window.removeEventListener('unhandledrejection', unhandled);
    expect(unhandled).not.toHaveBeenCalled();
    expect(document.documentElement.dataset.theme).toBe('dark');
  });
});
