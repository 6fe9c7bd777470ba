// The page of a route whose screen has not landed yet: its own title and
// description, and an honest note that the screen is still to come. Inside
// the application frame it is only the page body; the few routes outside
// the frame (inspection, hand-off) keep the stand-alone layout.
import { Link } from 'react-router-dom';
import { ArrowLeftIcon, CompassIcon } from '../../shared/icons';
import type { RouteEntry } from '../routeTable';
import { PageLayout, usePageTitle } from './PageLayout';

function Body({ route, inFrame }: { route: RouteEntry; inFrame: boolean }) {
  return (
    <>
      <div className="page-heading">
        <p className="page-eyebrow">{route.section}</p>
        <h1 tabIndex={-1}>{route.title}</h1>
        <p className="page-lede">{route.description}</p>
      </div>
      <section className="placeholder-card" aria-labelledby="placeholder-title">
        <span className="placeholder-icon">
          <CompassIcon size={26} />
        </span>
        <div>
          <h2 id="placeholder-title">Coming soon</h2>
          <p>
            The {route.title} screen is not part of this version of Kelvane yet. It will open here, at{' '}
            <code>{route.path}</code>, once it is built.
          </p>
        </div>
        {!inFrame && (
          <Link className="btn" to="/">
            <ArrowLeftIcon size={16} />
            Home
          </Link>
        )}
      </section>
    </>
  );
}

export function PlaceholderPage({ route, inFrame = false }: { route: RouteEntry; inFrame?: boolean }) {
  usePageTitle(route.title);
  if (inFrame)
    return (
      <div className="page-main frame-page">
        <Body route={route} inFrame />
      </div>
    );
  return (
    <PageLayout
      trail={
        <ol>
          <li>{route.section}</li>
          <li aria-current="page">{route.title}</li>
        </ol>
      }
    >
      <Body route={route} inFrame={false} />
    </PageLayout>
  );
}
