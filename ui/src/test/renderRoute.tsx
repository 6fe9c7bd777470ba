// Renders the real page root and routes at an address, for screen tests of
// features that need the whole page (sign-in, settings, roles).
import { render } from '@testing-library/react';
import type { ReactNode } from 'react';
import { MemoryRouter, useLocation } from 'react-router-dom';
import { AppRoot } from '../app/AppRoot';
import { AppRoutes } from '../app/AppRoutes';

let currentPath = '';

function LocationProbe() {
  const location = useLocation();
  currentPath = location.pathname + location.search;
  return null;
}

/** The router's address after the last render (path and query). */
export function renderedPath(): string {
  return currentPath;
}

export function renderRoute(path: string) {
  return render(
    <MemoryRouter initialEntries={[path]}>
      <AppRoot>
        <AppRoutes />
        <LocationProbe />
      </AppRoot>
    </MemoryRouter>,
  );
}

/** The page root around any element (a probe of a context). */
export function renderInRoot(children: ReactNode, path = '/') {
  return render(
    <MemoryRouter initialEntries={[path]}>
      <AppRoot>{children}</AppRoot>
    </MemoryRouter>,
  );
}
