// The page of a route whose screen has not landed yet: its own title and
// description, and the way back to the start.
import { Link } from 'react-router-dom';
import { ArrowLeftIcon, CompassIcon } from '../../shared/icons';
import type { RouteEntry } from '../routeTable';
import { PageLayout, usePageTitle } from './PageLayout';

export function PlaceholderPage({ route }: { route: RouteEntry }) {
  usePageTitle(route.title);
  return (
    <PageLayout
      trail={
        <ol>
          <li>{route.section}</li>
          <li aria-current="page">{route.title}</li>
        </ol>
      }
    >
      <div className="page-heading">
        <p className="page-eyebrow">{route.section}</p>
        <h1>{route.title}</h1>
        <p className="page-lede">{route.description}</p>
      </div>
      <section className="placeholder-card" aria-labelledby="placeholder-title">
        <span className="placeholder-icon">
          <CompassIcon size={26} />
        </span>
        <div>
          <h2 id="placeholder-title">This screen is on its way</h2>
          <p>
            It will open here, at <code>{route.path}</code>, in an upcoming release of Kelvane.
          </p>
        </div>
        <Link className="btn" to="/">
          <ArrowLeftIcon size={16} />
          Home
        </Link>
      </section>
    </PageLayout>
  );
}
