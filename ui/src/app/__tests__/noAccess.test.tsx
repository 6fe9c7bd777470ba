import { screen } from '@testing-library/react';
import { describe, expect, it, vi } from 'vitest';
import { SERVE_TOKEN_KEY } from '../../lib/bridge';
import { jsonResponse } from '../../test/nativeStub';
import { renderRoute } from '../../test/renderRoute';

const REFUSED = { error: { message: 'Missing or wrong X-Kelvane-Token', code: 'unauthenticated' } };
const heading = 'Open Kelvane from its own address';

function serveTab(token: string | null) {
  window.__KELVANE_LOOPBACK__ = { bridgeUrl: '/bridge', eventsUrl: '/events' };
  if (token !== null) window.sessionStorage.setItem(SERVE_TOKEN_KEY, token);
  const fetchStub = vi.fn(async () => jsonResponse(401, REFUSED));
  vi.stubGlobal('fetch', fetchStub);
  vi.stubGlobal('EventSource', undefined);
  return fetchStub;
}

function expectNoDatabaseScreen() {
  expect(screen.queryByRole('heading', { name: 'Database Error' })).toBeNull();
  expect(screen.queryByRole('button', { name: 'Reset App Data' })).toBeNull();
  expect(screen.queryByText('Missing or wrong X-Kelvane-Token')).toBeNull();
}

describe('a tab of the loopback server without its token', () => {
  // Such a tab showed "Database Error" with a reset whose confirmation promised to delete the database.
  it('says which address to open, offers no reset and calls nothing', async () => {
    const fetchStub = serveTab(null);
    renderRoute('/settings/general');
    expect(screen.getByRole('heading', { level: 1, name: heading })).toBeTruthy();
    expect(screen.getByText('kelvane --serve')).toBeTruthy();
    expect(screen.queryAllByRole('button')).toEqual([]);
    expectNoDatabaseScreen();
    expect(fetchStub).not.toHaveBeenCalled();
  });

  it('says the same once the server refuses the token it holds (a restarted server)', async () => {
    vi.spyOn(console, 'error').mockImplementation(() => {});
    serveTab('stale-token');
    renderRoute('/dashboard');
    expect(await screen.findByRole('heading', { level: 1, name: heading })).toBeTruthy();
    expectNoDatabaseScreen();
  });
});
