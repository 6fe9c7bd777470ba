import { act, render, screen } from '@testing-library/react';
import { StrictMode } from 'react';
import { describe, expect, it, vi } from 'vitest';
import { initDatabase } from '../api/initDatabase';
import { DatabaseProvider, useDatabase } from '../components/DatabaseProvider';
import { hostError, installNative } from '../../test/nativeStub';

function Probe() {
  const { isReady, isOffline, isNativeApp, isReadOnlyTab, error } = useDatabase();
  return <output>{JSON.stringify({ isReady, isOffline, isNativeApp, isReadOnlyTab, error })}</output>;
}

const state = () => JSON.parse(screen.getByRole('status').textContent ?? '{}');

function renderProbe() {
  return render(
    <StrictMode>
      <DatabaseProvider>
        <Probe />
      </DatabaseProvider>
    </StrictMode>,
  );
}

describe('the database context', () => {
  it('renders its children at once and becomes ready after one load of the database', async () => {
    let finish: (key: string) => void = () => {};
    const stub = installNative('linux', {
      'plugin:sql|load': () => new Promise<string>((resolve) => (finish = resolve)),
    });
    renderProbe();
    expect(state()).toEqual({ isReady: false, isOffline: false, isNativeApp: true, isReadOnlyTab: false, error: null });

    await act(async () => finish('sqlite:kelvane.db'));
    expect(state().isReady).toBe(true);
    expect(stub.calls()).toEqual([['plugin:sql|load', { db: 'sqlite:kelvane.db' }]]);
  });

  it('follows the browser network status', async () => {
    installNative('linux', { 'plugin:sql|load': () => 'sqlite:kelvane.db' });
    renderProbe();
    const onLine = vi.spyOn(navigator, 'onLine', 'get');
    onLine.mockReturnValue(false);
    act(() => {
      window.dispatchEvent(new Event('offline'));
    });
    expect(state().isOffline).toBe(true);
    onLine.mockReturnValue(true);
    act(() => {
      window.dispatchEvent(new Event('online'));
    });
    expect(state().isOffline).toBe(false);
  });

  it('is not the native app over the loopback server', async () => {
    window.__KELVANE_LOOPBACK__ = { bridgeUrl: '/bridge', eventsUrl: '/events' };
    vi.stubGlobal('fetch', vi.fn(async () => new Response('{"ok":"sqlite:kelvane.db"}', { status: 200 })));
    renderProbe();
    await vi.waitFor(() => expect(state().isReady).toBe(true));
    expect(state().isNativeApp).toBe(false);
    vi.unstubAllGlobals();
  });
});

describe('initDatabase', () => {
  it('shares one open between concurrent callers and keeps the handle', async () => {
    const stub = installNative('linux', { 'plugin:sql|load': async () => 'sqlite:kelvane.db' });
    const [a, b] = await Promise.all([initDatabase(), initDatabase()]);
    expect([a, b, await initDatabase()]).toEqual(['sqlite:kelvane.db', 'sqlite:kelvane.db', 'sqlite:kelvane.db']);
    expect(stub.calls()).toHaveLength(1);
  });

  it('does not remember a failed open: the next call tries again', async () => {
    let attempts = 0;
    installNative('linux', {
      'plugin:sql|load': () => {
        attempts += 1;
        if (attempts === 1) throw hostError('database is locked', 'unavailable');
        return 'sqlite:kelvane.db';
      },
    });
    await expect(initDatabase()).rejects.toMatchObject({ message: 'database is locked', code: 'unavailable' });
    await expect(initDatabase()).resolves.toBe('sqlite:kelvane.db');
    expect(attempts).toBe(2);
  });
});
