import { render, screen, waitFor, within } from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import { MemoryRouter } from 'react-router-dom';
import { describe, expect, it, vi } from 'vitest';
import { routePathOf } from '../../lib/page';
import { AppRoot } from '../AppRoot';
import { AppRoutes } from '../AppRoutes';
import { ROUTES } from '../routeTable';
import { hasScreen } from '../screens';
import { installNative, ROOT_COMMANDS } from '../../test/nativeStub';
import { ADA, installFakeCore, type FakeUser } from '../../test/fakeCore';

const ROOT: FakeUser = { id: 'u-root', username: 'root', first_name: 'Rita', last_name: 'Oke', role: 'store_owner', store_id: null, pin: '1111' };
import { renderedPath, renderRoute } from '../../test/renderRoute';

function renderAt(path: string) {
  return render(
    <MemoryRouter initialEntries={[path]}>
      <AppRoot>
        <AppRoutes />
      </AppRoot>
    </MemoryRouter>,
  );
}

const heading = () => screen.getByRole('heading', { level: 1 }).textContent;

describe('routes', () => {
  it('give every route a page of its own, titled', async () => {
    const pages = new Set<string>();
    // Routes with their own screen (sign-in, settings) are tested with those screens.
    const placeholders = ROUTES.filter((r) => !hasScreen(r.path));
    for (const route of placeholders) {
      installFakeCore({ signedIn: 'u-root', users: [ROOT] });
      const { container, unmount } = renderAt(route.path);
      expect(await screen.findByRole('heading', { level: 1, name: route.title }), route.path).toBeTruthy();
      expect(container.querySelector('main')!.textContent, route.path).toContain('Coming soon');
      pages.add(container.querySelector('main')!.textContent!);
      unmount();
    }
    expect(pages.size).toBe(placeholders.length);
  });

  it('cover exactly the paths the host serves', () => {
    const paths = ROUTES.map((r) => r.path);
    expect(new Set(paths).size).toBe(paths.length);
    expect(paths).toEqual(expect.arrayContaining(['/', '/pos', '/inventory/catalog', '/settings/danger-zone', '/auth/callback']));
  });

  it('show "Page not found" for an address that names no screen', () => {
    installFakeCore();
    renderAt('/no-such-screen');
    expect(heading()).toBe('Page not found');
    expect(screen.getByText('/no-such-screen')).toBeTruthy();
  });

  it('send "/" on to sign-in, or to the dashboard for a signed-in user, and never list the routes', async () => {
    // The start address once showed every route with its raw path, also as the window's first screen.
    const cases: Array<[string | undefined, string]> = [
      [undefined, '/login'],
      [ADA.id, '/dashboard'],
    ];
    for (const [signedIn, target] of cases) {
      installFakeCore(signedIn === undefined ? {} : { signedIn });
      const { unmount } = renderRoute('/');
      await waitFor(() => expect(renderedPath()).toBe(target));
      expect(screen.queryByText('/inventory/ledger')).toBeNull();
      unmount();
    }
  });

  it('send "/" to sign-in when the saved user has not given a PIN in this window', async () => {
    installFakeCore({ signedIn: ADA.id, locked: true });
    renderRoute('/');
    await waitFor(() => expect(renderedPath()).toBe('/login'));
  });

  it('draw a placeholder inside the frame, whose sidebar leads on', async () => {
    installFakeCore({ signedIn: ADA.id });
    renderRoute('/expenses');
    expect(await screen.findByRole('heading', { level: 1, name: 'Expenses' })).toBeTruthy();
    const nav = within(screen.getByRole('navigation', { name: 'Main' }));
    await userEvent.click(nav.getByRole('link', { name: 'Dashboard' }));
    await waitFor(() => expect(renderedPath()).toBe('/dashboard'));
    expect(await screen.findByRole('heading', { level: 1, name: 'Dashboard' })).toBeTruthy();
  });

  it('report the database as ready once it opened', async () => {
    installFakeCore({ signedIn: ADA.id });
    renderAt('/dashboard');
    expect(await screen.findByText('Local database ready')).toBeTruthy();
  });
});

describe('routePathOf', () => {
  it.each([
    ['/', '/'],
    ['/index.html', '/'],
    ['/pos', '/pos'],
    ['/pos/', '/pos'],
    ['/pos.html', '/pos'],
    ['/settings/staff.html', '/settings/staff'],
    ['/settings/index.html', '/settings'],
  ])('%s is the route %s', (pathname, route) => {
    expect(routePathOf(pathname)).toBe(route);
  });
});

describe('the page root', () => {
  function Explodes(): never {
    throw new Error('Cannot read properties of undefined (reading "name")');
  }

  it('keeps the title bar when a screen crashes, and shows the crash panel', () => {
    installNative('linux', ROOT_COMMANDS);
    vi.spyOn(console, 'error').mockImplementation(() => {});
    render(
      <MemoryRouter>
        <AppRoot>
          <Explodes />
        </AppRoot>
      </MemoryRouter>,
    );
    expect(screen.getByRole('heading', { name: 'Something Went Wrong' })).toBeTruthy();
    expect(screen.getByText('Cannot read properties of undefined (reading "name")')).toBeTruthy();
    expect(document.querySelector('header.host-titlebar')).not.toBeNull();
  });

  it('keeps the title bar when the database error screen replaces the page', async () => {
    installNative('linux', {
      ...ROOT_COMMANDS,
      'plugin:sql|load': () => {
        throw Object.assign(new Error('file is not a database'), { code: 'internal' });
      },
    });
    vi.spyOn(console, 'error').mockImplementation(() => {});
    renderAt('/pos');
    expect(await screen.findByRole('heading', { name: 'Database Error' })).toBeTruthy();
    expect(screen.queryByRole('heading', { name: 'Point of Sale' })).toBeNull();
    expect(document.querySelector('header.host-titlebar')).not.toBeNull();
  });
});
