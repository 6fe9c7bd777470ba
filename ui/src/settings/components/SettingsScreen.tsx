// The settings screen (/settings/<tab>): its own layout with the tab
// navigation in groups on the left and the open tab on the right under its
// header title; on narrow windows /settings lists the tabs with their
// descriptions and each tab opens full screen with a back button.
//
// Which tabs show, and which tab an address opens (aliases such as
// "account" or "store", and the fall-back to General for a tab the user may
// not open), is the core's answer. Tabs drawn by other parts of the program
// (the roles editor, staff, security, ...) come in through `panels`.
import { useEffect, useLayoutEffect, useRef, useSyncExternalStore, type ComponentType, type ReactNode } from 'react';
import { Link, Navigate, NavLink, useParams } from 'react-router-dom';
import { focusHeading } from '../../shared/a11y/focus';
import { ArrowLeftIcon } from '../../shared/icons';
import { useAuth } from '../../shared/session/authContext';
import { useSettingsAccess } from '../api/access';
import { SETTINGS_TABS, tabAddress, tabInfo, type SettingsTabInfo } from './settingsTabs';
import { AlertsTab } from './tabs/AlertsTab';
import { BranchesTab } from './tabs/BranchesTab';
import { BusinessInfoTab } from './tabs/BusinessInfoTab';
import { GeneralTab } from './tabs/GeneralTab';
import { PaymentMethodsTab } from './tabs/PaymentMethodsTab';
import { PendingTab } from './tabs/PendingTab';
import { PersonalInfoTab } from './tabs/PersonalInfoTab';
import { RegisterConfigsTab } from './tabs/RegisterConfigsTab';
import { SystemTab } from './tabs/SystemTab';
import './settings.css';

const BUILT_IN: Record<string, ComponentType> = {
  appearance: GeneralTab,
  'business-info': BusinessInfoTab,
  branches: BranchesTab,
  'payment-methods': PaymentMethodsTab,
  'register-configs': RegisterConfigsTab,
  notifications: AlertsTab,
  system: SystemTab,
  'personal-info': PersonalInfoTab,
};

const NARROW_QUERY = '(max-width: 767px)';

function subscribeNarrow(onChange: () => void): () => void {
  if (typeof window.matchMedia !== 'function') return () => {};
  const media = window.matchMedia(NARROW_QUERY);
  media.addEventListener('change', onChange);
  return () => media.removeEventListener('change', onChange);
}
const readNarrow = () => typeof window.matchMedia === 'function' && window.matchMedia(NARROW_QUERY).matches;

export interface SettingsScreenProps {
  panels?: Partial<Record<string, ComponentType>>;
  /** Forces the narrow or the wide layout (tests); default: the window's width. */
  narrow?: boolean;
}

export function SettingsScreen({ panels = {}, narrow }: SettingsScreenProps) {
  const { tab: requested } = useParams<{ tab?: string }>();
  const { user } = useAuth();
  const windowNarrow = useSyncExternalStore(subscribeNarrow, readNarrow, () => false);
  const isNarrow = narrow ?? windowNarrow;
  const access = useSettingsAccess(user?.id ?? null, requested ?? 'appearance');
  // The last tab's answer stands in while the requested one loads: it must
  // not redirect back to that tab.
  const stale = access.isPlaceholderData;
  const resolved = stale ? undefined : access.data?.resolvedTab;
  const shownTab = access.data?.resolvedTab;
  const title = (requested !== undefined && shownTab !== undefined && tabInfo(shownTab)?.headerTitle) || 'Settings';
  useEffect(() => {
    document.title = `${title} · Kelvane`;
  }, [title]);

  if (requested === undefined && !isNarrow) return <Navigate to="/settings/general" replace />;
  if (access.isError) return <SettingsFrame title="Settings" tabs={[]} isNarrow={isNarrow} />;
  if (access.data === undefined) return <SettingsFrame title="Settings" tabs={[]} isNarrow={isNarrow} loading />;

  const allowed = new Set(access.data.settingsTabs.filter((t) => t.allowed).map((t) => t.tab));
  const tabs = SETTINGS_TABS.filter((t) => allowed.has(t.value));

  if (requested === undefined) return <NarrowTabList tabs={tabs} />;
  if (stale) return <SettingsFrame title={title} tabs={tabs} isNarrow={isNarrow} loading />;
  if (resolved !== undefined && tabAddress(resolved) !== requested)
    return <Navigate to={`/settings/${tabAddress(resolved)}`} replace />;

  const Panel = (resolved !== undefined && (panels[resolved] ?? BUILT_IN[resolved])) || PendingTab;
  return (
    <SettingsFrame title={title} tabs={tabs} isNarrow={isNarrow} current={resolved}>
      <Panel />
    </SettingsFrame>
  );
}

interface FrameProps {
  title: string;
  tabs: readonly SettingsTabInfo[];
  isNarrow: boolean;
  current?: string | undefined;
  loading?: boolean;
  children?: ReactNode;
}

function SettingsFrame({ title, tabs, isNarrow, current, loading = false, children }: FrameProps) {
  const headingRef = useRef<HTMLHeadingElement>(null);
  const shown = useRef<string | undefined>(undefined);
  // Opening another tab moves focus to its heading, which a screen reader
  // then speaks: the one announcement of the change. The first tab shown
  // takes focus only when nothing else holds it (a fresh visit), so a page
  // that placed focus itself keeps it.
  useLayoutEffect(() => {
    if (current === undefined || loading || shown.current === current) return;
    const first = shown.current === undefined;
    shown.current = current;
    const active = document.activeElement;
    if (first && active !== null && active !== document.body) return;
    focusHeading(headingRef.current);
  }, [current, loading]);
  const groups: { name: string | null; tabs: SettingsTabInfo[] }[] = [];
  for (const tab of tabs) {
    const last = groups[groups.length - 1];
    if (last && last.name === tab.group) last.tabs.push(tab);
    else groups.push({ name: tab.group, tabs: [tab] });
  }
  return (
    <div className={isNarrow ? 'settings-shell settings-narrow' : 'settings-shell'}>
      <a className="skip-link" href="#settings-main">
        Skip to content
      </a>
      {!isNarrow && (
        <aside className="settings-nav-column">
          <Link to="/dashboard" className="settings-exit">
            <ArrowLeftIcon size={16} /> Dashboard
          </Link>
          <p className="settings-nav-title">Settings</p>
          <nav aria-label="Settings">
            {groups.map((group) => (
              <section key={group.name ?? 'top'} className="settings-nav-group">
                {group.name !== null && <h2 className="settings-nav-heading">{group.name}</h2>}
                <ul>
                  {group.tabs.map((tab) => (
                    <li key={tab.value}>
                      <NavLink
                        to={`/settings/${tabAddress(tab.value)}`}
                        className={tab.value === current ? 'settings-nav-link active' : 'settings-nav-link'}
                        {...(tab.value === current ? { 'aria-current': 'page' as const } : {})}
                      >
                        {tab.label}
                      </NavLink>
                    </li>
                  ))}
                </ul>
              </section>
            ))}
          </nav>
        </aside>
      )}
      <main id="settings-main" className="settings-main" tabIndex={-1} aria-busy={loading}>
        <header className="settings-header">
          {isNarrow && (
            <Link to="/settings" className="btn btn-ghost settings-back" aria-label="Back">
              <ArrowLeftIcon size={16} />
            </Link>
          )}
          <h1 ref={headingRef} tabIndex={-1}>
            {title}
          </h1>
        </header>
        <div className="settings-content">{children}</div>
      </main>
    </div>
  );
}

function NarrowTabList({ tabs }: { tabs: readonly SettingsTabInfo[] }) {
  const headingRef = useRef<HTMLHeadingElement>(null);
  useEffect(() => {
    document.title = 'Settings · Kelvane';
  }, []);
  // Back from a tab the pressed Back link is gone: the list's heading takes focus.
  useLayoutEffect(() => {
    if (document.activeElement === null || document.activeElement === document.body) focusHeading(headingRef.current);
  }, []);
  return (
    <div className="settings-shell settings-narrow">
      <main id="settings-main" className="settings-main" tabIndex={-1}>
        <header className="settings-header">
          <Link to="/dashboard" className="btn btn-ghost settings-back" aria-label="Dashboard">
            <ArrowLeftIcon size={16} />
          </Link>
          <h1 ref={headingRef} tabIndex={-1}>
            Settings
          </h1>
        </header>
        <nav aria-label="Settings">
          <ul className="settings-tab-list">
            {tabs.map((tab) => (
              <li key={tab.value}>
                <Link to={`/settings/${tabAddress(tab.value)}`} className="settings-tab-list-link">
                  <span className="settings-tab-list-title">{tab.narrowLabel ?? tab.label}</span>
                  <span className="settings-tab-list-description">{tab.description}</span>
                </Link>
              </li>
            ))}
          </ul>
        </nav>
      </main>
    </div>
  );
}
