// Whole-page actions, kept in one place so screens stay testable (jsdom
// cannot reload) and the paths the host serves stay consistent.

/** The build's id (source revision), fixed when the bundle was built. */
declare const __KELVANE_BUILD_ID__: string;
export const BUILD_ID: string = typeof __KELVANE_BUILD_ID__ === 'string' ? __KELVANE_BUILD_ID__ : 'dev';

export function reloadPage(): void {
  window.location.reload();
}

/** Removes every local-storage entry; returns false when storage refused. */
export function clearLocalStorage(): boolean {
  try {
    window.localStorage.clear();
    return true;
  } catch {
    return false;
  }
}

/**
 * The route a page address names: the host serves "/pos", "/pos/" and
 * "/pos.html" with the same file, and the router knows only the first.
 */
export function routePathOf(pathname: string): string {
  let path = pathname;
  if (path.endsWith('/index.html')) path = path.slice(0, -'index.html'.length);
  else if (path.endsWith('.html')) path = path.slice(0, -'.html'.length);
  if (path.length > 1 && path.endsWith('/')) path = path.replace(/\/+$/, '');
  return path === '' ? '/' : path;
}

/** Rewrites the address bar to the route form of the current address. */
export function normalizeEntryPath(): void {
  const { pathname, search, hash } = window.location;
  const route = routePathOf(pathname);
  if (route !== pathname) window.history.replaceState(window.history.state, '', route + search + hash);
}
