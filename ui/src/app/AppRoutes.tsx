// Every route resolves to a page of its own; an unknown address to "Page
// not found". Sign-in, set-up, the till inspection and the web hand-off sit
// outside the application frame; every other screen is drawn inside it.
import { Route, Routes } from 'react-router-dom';
import { AppFrame } from './frame/AppFrame';
import { NotFoundPage } from './pages/NotFoundPage';
import { PlaceholderPage } from './pages/PlaceholderPage';
import { ROUTES } from './routeTable';
import { FRAME_SCREENS, hasScreen, SCREENS, SettingsRoute } from './screens';

/** Routes drawn without the frame. */
export const OUTSIDE_FRAME = new Set(['/', '/login', '/setup', '/inspect', '/auth/callback']);

export function AppRoutes() {
  return (
    <Routes>
      {Object.entries(SCREENS).map(([path, element]) => (
        <Route key={path} path={path} element={element} />
      ))}
      {ROUTES.filter((r) => !hasScreen(r.path) && OUTSIDE_FRAME.has(r.path)).map((r) => (
        <Route key={r.path} path={r.path} element={<PlaceholderPage route={r} />} />
      ))}
      <Route element={<AppFrame />}>
        {Object.entries(FRAME_SCREENS).map(([path, element]) => (
          <Route key={path} path={path} element={element} />
        ))}
        <Route path="/settings" element={<SettingsRoute />} />
        <Route path="/settings/:tab" element={<SettingsRoute />} />
        {ROUTES.filter((r) => !hasScreen(r.path) && !OUTSIDE_FRAME.has(r.path)).map((r) => (
          <Route key={r.path} path={r.path} element={<PlaceholderPage route={r} inFrame />} />
        ))}
      </Route>
      <Route path="*" element={<NotFoundPage />} />
    </Routes>
  );
}
