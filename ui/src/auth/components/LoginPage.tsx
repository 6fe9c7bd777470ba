// The sign-in page (/login). It reads how many users the device holds and
// its recent users, then shows one of: the first-run panel (no users yet),
// the lock screen with the recent users' tiles, or the credentials form
// ("Someone else", `mode=new`, or no recent users). A visitor already signed
// in goes on to the dashboard. The Setup tab (`tab=setup`) belongs to the
// device onboarding, which the page root hands in as `setup`.
import { useEffect, useRef, useState, type KeyboardEvent, type ReactNode } from 'react';
import { Link, Navigate, useNavigate, useSearchParams } from 'react-router-dom';
import { useQueryClient } from '@tanstack/react-query';
import { nextIndex } from '../../shared/a11y/roving';
import { useAuth } from '../../shared/session/authContext';
import { signInStatusKey, useSignInStatus } from '../api/signInStatus';
import { CredentialsForm } from './CredentialsForm';
import { LockScreen } from './LockScreen';
import './auth.css';


const AUTH_TABS = [
  { id: 'auth-tab-login', label: 'Login' },
  { id: 'auth-tab-setup', label: 'Setup' },
] as const;
const AUTH_PANEL_ID = 'auth-tabpanel';

export interface LoginPageProps {
  /** The onboarding cards for a Setup step. */
  setup?: (step: string) => ReactNode;
  showKeypad?: boolean;
}

export function LoginPage({ setup, showKeypad }: LoginPageProps) {
  const auth = useAuth();
  const [params, setParams] = useSearchParams();
  const navigate = useNavigate();
  const queryClient = useQueryClient();
  const status = useSignInStatus();
  const [someoneElse, setSomeoneElse] = useState(false);
  const tabRefs = useRef<(HTMLButtonElement | null)[]>([]);
  const panelRef = useRef<HTMLDivElement>(null);
  // Set when an arrow key opened a tab: the tab keeps focus although the
  // panel's cards focus their first field when they appear (some only once
  // their data has come). Any other key or a press hands focus over again.
  const holdOnTab = useRef<number | null>(null);

  const modeNew = params.get('mode') === 'new';
  const tab = params.get('tab');
  const users = status.data?.activeUserCount ?? 0;
  const recent = status.data?.recentUsers ?? [];

  // With users present a bare Setup tab opens at the cloud step.
  let setupStep: string | null = null;
  if (tab === 'setup') {
    const step = params.get('step');
    setupStep = step === null || step === '' ? (users > 0 ? 'cloud' : 'welcome') : step;
  }

  // One Tab stop for the pair; the arrow keys open the other tab and keep
  // focus on it.
  const selected = setupStep === null ? 0 : 1;
  useEffect(() => {
    const panel = panelRef.current;
    if (panel === null) return;
    const keep = () => {
      if (holdOnTab.current !== null) tabRefs.current[holdOnTab.current]?.focus();
    };
    const release = () => void (holdOnTab.current = null);
    panel.addEventListener('focusin', keep);
    document.addEventListener('pointerdown', release, true);
    return () => {
      panel.removeEventListener('focusin', keep);
      document.removeEventListener('pointerdown', release, true);
    };
  }, [modeNew]);

  if (auth.isReady && auth.isAuthenticated && !auth.isLocked && !modeNew) return <Navigate to="/dashboard" replace />;

  const open = (index: number) => (index === 0 ? setParams({}) : setParams({ tab: 'setup' }));
  function onTabKeyDown(event: KeyboardEvent<HTMLButtonElement>) {
    const next = nextIndex(event.key, selected, AUTH_TABS.length);
    holdOnTab.current = next;
    if (next === null) return;
    event.preventDefault();
    tabRefs.current[next]?.focus();
    if (next !== selected) open(next);
  }
  const tabs = (
    <div className="auth-tabs" role="tablist" aria-label="Sign-in">
      {AUTH_TABS.map((tab, index) => (
        <button
          key={tab.id}
          ref={(el) => void (tabRefs.current[index] = el)}
          id={tab.id}
          type="button"
          role="tab"
          aria-selected={index === selected}
          aria-controls={AUTH_PANEL_ID}
          tabIndex={index === selected ? 0 : -1}
          onKeyDown={onTabKeyDown}
          onClick={() => open(index)}
        >
          {tab.label}
        </button>
      ))}
    </div>
  );

  let body: ReactNode;
  if (setupStep !== null) {
    body = setup?.(setupStep) ?? null;
  } else if (!auth.isReady || status.isPending) {
    body = (
      <p className="auth-loading" role="status">
        <span className="spinner" aria-hidden="true" /> Checking this device…
      </p>
    );
  } else if (users === 0) {
    body = <FirstRun />;
  } else if (recent.length > 0 && !someoneElse && !modeNew) {
    body = (
      <LockScreen
        users={recent}
        onSomeoneElse={() => setSomeoneElse(true)}
        onUsersChanged={() => void queryClient.invalidateQueries({ queryKey: signInStatusKey })}
        onSetUpNewDevice={() => navigate('/login?tab=setup')}
        {...(showKeypad !== undefined ? { showKeypad } : {})}
      />
    );
  } else {
    body = <CredentialsForm modeNew={modeNew} {...(showKeypad !== undefined ? { showKeypad } : {})} />;
  }

  return (
    <div className="auth-page">
      <main id="main" className="auth-main" tabIndex={-1}>
        <div className="auth-brand">
          <span className="auth-brand-name">Kelvane</span>
        </div>
        {modeNew ? (
          body
        ) : (
          <>
            {tabs}
            <div ref={panelRef} id={AUTH_PANEL_ID} role="tabpanel" aria-labelledby={AUTH_TABS[selected]!.id} className="auth-tabpanel">
              {body}
            </div>
          </>
        )}
      </main>
    </div>
  );
}

function FirstRun() {
  return (
    <section className="auth-card first-run" aria-labelledby="first-run-title">
      <h1 id="first-run-title">No Local Accounts Found</h1>
      <p className="auth-subtitle">
        This device hasn't been set up yet. Would you like to create a new store or restore from a backup?
      </p>
      <div className="first-run-actions">
        <Link className="btn" to="/login?tab=setup&step=cloud">
          Restore from Cloud
        </Link>
        <Link className="btn btn-primary" to="/login?tab=setup">
          Setup New Store
        </Link>
      </div>
      <p className="auth-footnote">
        Have a local backup file? <Link to="/login?tab=setup&step=backup">Restore Now</Link>
      </p>
    </section>
  );
}
