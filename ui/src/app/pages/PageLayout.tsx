// The layout of the pages that stand in until the application frame lands:
// a slim top bar (home link, where you are, theme), the page body, and the
// database status at the foot. Sets the document title outside the native
// window, where the tab shows it; the window's own title stays "Kelvane".
import { useEffect, type ReactNode } from 'react';
import { Link } from 'react-router-dom';
import { isNativeHost } from '../../lib/bridge';
import { KelvaneMark } from '../../shared/icons';
import { ThemeSwitch } from '../../shared/theme/ThemeSwitch';
import { DatabaseStatus } from '../../store/components/DatabaseStatus';
import './pages.css';

export function usePageTitle(title: string): void {
  useEffect(() => {
    if (isNativeHost()) return;
    document.title = title === 'Kelvane' ? 'Kelvane' : `${title} · Kelvane`;
  }, [title]);
}

export function PageLayout({ trail, children }: { trail?: ReactNode; children: ReactNode }) {
  return (
    <div className="page-shell">
      <a className="skip-link" href="#main">
        Skip to content
      </a>
      <header className="page-topbar">
        <Link to="/" className="page-brand" aria-label="Kelvane, home">
          <KelvaneMark size={26} />
          <span>Kelvane</span>
        </Link>
        {trail !== undefined && (
          <nav className="page-trail" aria-label="Breadcrumb">
            {trail}
          </nav>
        )}
        <div className="page-topbar-end">
          <ThemeSwitch />
        </div>
      </header>
      <main id="main" className="page-main" tabIndex={-1}>
        {children}
      </main>
      <footer className="page-footer">
        <DatabaseStatus />
      </footer>
    </div>
  );
}
