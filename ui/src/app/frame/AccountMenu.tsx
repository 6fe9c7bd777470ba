// The account menu: the avatar with the user's initials, the name and role,
// the appearance controls (theme button and the store's colour presets with
// the corner radius), and the account actions. Leaving asks first when the
// core says work would be left behind (a count in progress, changes waiting
// to sync).
import { useEffect, useId, useRef, useState } from 'react';
import { useNavigate } from 'react-router-dom';
import { forgetRecentUser } from '../../auth/api/recentUsers';
import { getSignInStatus } from '../../auth/api/signInStatus';
import { initialsOf, roleLabel } from '../../auth/components/LockScreen';
import { ThemePresets } from '../../settings/components/tabs/GeneralTab';
import { ConfirmDialog } from '../../shared/dialog/ConfirmDialog';
import { useAuth } from '../../shared/session/authContext';
import { useStore } from '../../shared/session/storeContext';
import { useTheme, type Theme } from '../../shared/theme/ThemeProvider';
import type { ExitQuestion, PageFrame } from '../../shared/pageFrame/pageFrame';
import { NavIcon } from './navIcons';
import { applyRadius, readRadius, RADIUS_MAX, RADIUS_MIN, storeRadius } from './radius';
import { createPressTracker, flipped } from './themePress';

const THEME_CHOICES: { value: Theme; label: string }[] = [
  { value: 'light', label: 'Light' },
  { value: 'dark', label: 'Dark' },
  { value: 'system', label: 'System' },
];

export function ThemeButton() {
  const { theme, resolvedTheme, setTheme } = useTheme();
  const [menu, setMenu] = useState(false);
  const tracker = useRef(createPressTracker());
  useEffect(() => () => tracker.current.cancel(), []);
  return (
    <div className="frame-theme">
      <button
        type="button"
        className="frame-icon-button"
        aria-label="Theme"
        aria-expanded={menu}
        onClick={() =>
          tracker.current.press(
            () => setMenu(true),
            () => {
              setMenu(false);
              setTheme(flipped(resolvedTheme));
            },
          )
        }
      >
        <NavIcon name={resolvedTheme === 'dark' ? 'moon' : 'sun'} size={18} />
      </button>
      {menu && (
        <ul className="frame-popover frame-theme-menu" aria-label="Theme">
          {THEME_CHOICES.map((c) => (
            <li key={c.value}>
              <button
                type="button"
                aria-current={theme === c.value ? 'true' : undefined}
                onClick={() => {
                  setTheme(c.value);
                  setMenu(false);
                }}
              >
                <span className="frame-check">{theme === c.value && <NavIcon name="check" size={14} />}</span>
                {c.label}
              </button>
            </li>
          ))}
        </ul>
      )}
    </div>
  );
}

function ThemeCustomiser() {
  const { storeType } = useStore();
  const [radius, setRadius] = useState(readRadius);
  const sliderId = useId();
  return (
    <section className="frame-customiser" aria-label="Theme Customization">
      <h2>Theme Customization</h2>
      <p className="frame-muted">Customize the appearance of your {storeType === 'pharmacy' ? 'pharmacy' : 'store'} management system</p>
      <ThemePresets />
      <label htmlFor={sliderId} className="frame-muted">
        Corner radius
      </label>
      <input
        id={sliderId}
        type="range"
        min={RADIUS_MIN}
        max={RADIUS_MAX}
        step={1}
        value={radius}
        onChange={(e) => {
          const next = Number(e.target.value);
          setRadius(next);
          applyRadius(next);
          storeRadius(next);
        }}
      />
      <p className="frame-radius-scale">
        <span>Sharp (0px)</span>
        <span>Current: {radius}px</span>
        <span>Rounded (20px)</span>
      </p>
      <div className="frame-preview" aria-hidden="true">
        <strong>Preview</strong>
        <span className="btn btn-primary">Primary</span>
      </div>
    </section>
  );
}

interface AccountMenuProps {
  exitQuestions: PageFrame['exitQuestions'];
  onSwitchAccount: () => void;
  onOpenChange?: (open: boolean) => void;
  /** Draws the name and role beside the avatar (the expanded sidebar). */
  showName?: boolean;
}

export function AccountMenu({ exitQuestions, onSwitchAccount, onOpenChange, showName = false }: AccountMenuProps) {
  const { user } = useAuth();
  const [open, setOpenState] = useState(false);
  const [customising, setCustomising] = useState(false);
  const menuId = useId();
  const root = useRef<HTMLDivElement>(null);
  const leave = useLeaveActions(exitQuestions, onSwitchAccount);

  const setOpen = (next: boolean) => {
    setOpenState(next);
    onOpenChange?.(next);
  };

  useEffect(() => {
    if (!open) return;
    const onDown = (e: MouseEvent) => {
      if (root.current && !root.current.contains(e.target as Node) && !leave.asking) setOpen(false);
    };
    document.addEventListener('mousedown', onDown);
    return () => document.removeEventListener('mousedown', onDown);
  });

  if (user === null) return null;
  const name = [user.first_name, user.last_name].filter(Boolean).join(' ') || user.username || '';
  const initials = initialsOf({ first_name: user.first_name, last_name: user.last_name, username: user.username ?? '' });

  return (
    <div className="frame-account" ref={root} onKeyDown={(e) => e.key === 'Escape' && setOpen(false)}>
      <button type="button" className="frame-account-button" aria-expanded={open} aria-controls={menuId} onClick={() => setOpen(!open)}>
        {/* The name is the visible text, so the accessible name starts from it rather than replacing it. */}
        <span className="sr-only">Account: </span>
        <span className="frame-avatar" aria-hidden="true">
          {initials}
        </span>
        {!showName && <span className="sr-only">{name}</span>}
        {showName && (
          <span className="frame-account-name">
            <span>{name}</span>
            <span className="frame-muted">{roleLabel(user.role)}</span>
          </span>
        )}
      </button>
      {open && (
        <div id={menuId} className="frame-popover frame-account-panel" role="group" aria-label="Account">
          <p className="frame-account-who">
            <strong>{name}</strong>
            <span className="frame-muted">{roleLabel(user.role)}</span>
          </p>
          <div className="frame-appearance">
            <span>Appearance</span>
            <ThemeButton />
            <button type="button" className="frame-icon-button" aria-label="Theme Customization" aria-expanded={customising} onClick={() => setCustomising((v) => !v)}>
              <NavIcon name="palette" size={18} />
            </button>
          </div>
          {customising && <ThemeCustomiser />}
          <AccountActions leave={leave} onNavigate={() => setOpen(false)} />
        </div>
      )}
      <LeaveQuestion leave={leave} />
    </div>
  );
}

export interface LeaveActions {
  asking: { kind: 'switch' | 'logout'; question: ExitQuestion } | null;
  start: (kind: 'switch' | 'logout') => void;
  confirm: () => void;
  cancel: () => void;
  busy: boolean;
}

/** Switch Account and Log out completely, each asking first when the core says so. */
export function useLeaveActions(exitQuestions: PageFrame['exitQuestions'], onSwitchAccount: () => void): LeaveActions {
  const { logout } = useAuth();
  const navigate = useNavigate();
  const [asking, setAsking] = useState<LeaveActions['asking']>(null);
  const [busy, setBusy] = useState(false);

  async function run(kind: 'switch' | 'logout') {
    if (kind === 'switch') return onSwitchAccount();
    setBusy(true);
    try {
      // Logging out completely leaves no quick-login tile behind on this till.
      const status = await getSignInStatus();
      for (const recent of status.recentUsers) await forgetRecentUser(recent.username);
      await logout();
      navigate('/login');
    } finally {
      setBusy(false);
    }
  }

  return {
    asking,
    busy,
    start(kind) {
      const question = exitQuestions[kind];
      if (question !== null) setAsking({ kind, question });
      else void run(kind);
    },
    confirm() {
      const kind = asking?.kind;
      setAsking(null);
      if (kind !== undefined) void run(kind);
    },
    cancel: () => setAsking(null),
  };
}

export function AccountActions({ leave, onNavigate }: { leave: LeaveActions; onNavigate?: () => void }) {
  const navigate = useNavigate();
  return (
    <ul className="frame-account-actions">
      <li>
        <button type="button" disabled title="The store assistant is not available in this version yet">
          <NavIcon name="sparkle" size={16} /> Ask VossilAI (Beta)
        </button>
      </li>
      <li>
        <button
          type="button"
          onClick={() => {
            onNavigate?.();
            navigate('/help');
          }}
        >
          <NavIcon name="help" size={16} /> Help &amp; Support
        </button>
      </li>
      <li>
        <button type="button" onClick={() => leave.start('switch')}>
          <NavIcon name="switch" size={16} /> Switch Account
        </button>
      </li>
      <li>
        <button type="button" className="is-destructive" onClick={() => leave.start('logout')} disabled={leave.busy}>
          <NavIcon name="logout" size={16} /> Log out completely
        </button>
      </li>
    </ul>
  );
}

export function LeaveQuestion({ leave }: { leave: LeaveActions }) {
  const q = leave.asking?.question;
  return (
    <ConfirmDialog
      open={q !== undefined}
      title={q?.title ?? ''}
      description={<span className="frame-preline">{q?.text ?? ''}</span>}
      confirmLabel={q?.confirmLabel ?? ''}
      cancelLabel={q?.cancelLabel ?? 'Cancel'}
      destructive={q?.destructive ?? false}
      onConfirm={leave.confirm}
      onCancel={leave.cancel}
    />
  );
}
