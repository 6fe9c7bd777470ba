// An address that names no screen.
import { Link, useLocation } from 'react-router-dom';
import { ArrowLeftIcon } from '../../shared/icons';
import { PageLayout, usePageTitle } from './PageLayout';

export function NotFoundPage() {
  const { pathname } = useLocation();
  usePageTitle('Page not found');
  return (
    <PageLayout>
      <div className="page-heading">
        <p className="page-eyebrow">404</p>
        <h1>Page not found</h1>
        <p className="page-lede">
          There is no screen at <code>{pathname}</code>.
        </p>
      </div>
      <p>
        <Link className="btn" to="/">
          <ArrowLeftIcon size={16} />
          Home
        </Link>
      </p>
    </PageLayout>
  );
}
