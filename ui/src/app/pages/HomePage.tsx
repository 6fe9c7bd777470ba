// The start page: every screen of Kelvane, grouped by area of work.
import { Link } from 'react-router-dom';
import { ROUTES, SECTIONS } from '../routeTable';
import { PageLayout, usePageTitle } from './PageLayout';

export function HomePage() {
  usePageTitle('Kelvane');
  return (
    <PageLayout>
      <div className="page-heading">
        <p className="page-eyebrow">Retail Store Management POS and ERP System</p>
        <h1>Kelvane</h1>
        <p className="page-lede">Sales, stock, purchasing and customers, kept on this device and synced when online.</p>
      </div>
      <nav className="screen-index" aria-label="All screens">
        {SECTIONS.map((section) => (
          <section key={section} className="screen-group" aria-labelledby={`group-${section}`}>
            <h2 id={`group-${section}`}>{section}</h2>
            <ul>
              {ROUTES.filter((r) => r.section === section && r.path !== '/').map((r) => (
                <li key={r.path}>
                  <Link to={r.path}>
                    <span className="screen-link-title">{r.title}</span>
                    <span className="screen-link-path">{r.path}</span>
                  </Link>
                </li>
              ))}
            </ul>
          </section>
        ))}
      </nav>
    </PageLayout>
  );
}
