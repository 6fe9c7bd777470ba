// Every route resolves to a page of its own; an unknown address to "Page not found".
import { Route, Routes } from 'react-router-dom';
import { NotFoundPage } from './pages/NotFoundPage';
import { PlaceholderPage } from './pages/PlaceholderPage';
import { ROUTES } from './routeTable';
import { hasScreen, SCREENS, SettingsRoute } from './screens';

export function AppRoutes() {
  return (
    <Routes>
      {Object.entries(SCREENS).map(([path, element]) => (
        <Route key={path} path={path} element={element} />
      ))}
      <Route path="/settings" element={<SettingsRoute />} />
      <Route path="/settings/:tab" element={<SettingsRoute />} />
      {ROUTES.filter((r) => !hasScreen(r.path)).map((r) => (
        <Route key={r.path} path={r.path} element={<PlaceholderPage route={r} />} />
      ))}
      <Route path="*" element={<NotFoundPage />} />
    </Routes>
  );
}
