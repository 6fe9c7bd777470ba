// Every route the bundle serves, with the title and description its page
// shows. The same list (routes.json) tells the build which HTML files to
// write, so a route the router knows always has a page file to load from.
import routes from './routes.json';

export interface RouteEntry {
  path: string;
  title: string;
  section: string;
  description: string;
}

export const ROUTES: readonly RouteEntry[] = routes;

export const SECTIONS: readonly string[] = [...new Set(ROUTES.map((r) => r.section))];

export function routeEntry(path: string): RouteEntry | undefined {
  return ROUTES.find((r) => r.path === path);
}
