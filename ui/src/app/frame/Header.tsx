// The page header: the store switcher, the date and a clock redrawn every
// second (by the page's own timer: a tick never reaches the core), the
// greeting on the dashboard or the page title with its description, and the
// page's actions as the core granted them.
import { useEffect, useRef, useState, type ReactNode } from 'react';
import { Link } from 'react-router-dom';
import { toBridgeError } from '../../lib/errors';
import { notify } from '../../lib/notices';
import { ConfirmDialog } from '../../shared/dialog/ConfirmDialog';
import { useStore } from '../../shared/session/storeContext';
import { Tooltip } from '../../shared/tooltip/Tooltip';
import type { PageFrame } from '../../shared/pageFrame/pageFrame';
import { syncNow, usePendingCount } from './api/sync';
import { greetingFor } from './greeting';
import { NavIcon } from './navIcons';

const DATE_FORMAT = new Intl.DateTimeFormat('en-US', { weekday: 'short', month: 'short', day: 'numeric' });
const TIME_FORMAT = new Intl.DateTimeFormat(undefined, { hour: '2-digit', minute: '2-digit', second: '2-digit' });

function useNow(): Date {
  const [now, setNow] = useState(() => new Date());
  useEffect(() => {
    const timer = setInterval(() => setNow(new Date()), 1000);
    return () => clearInterval(timer);
  }, []);
  return now;
}

/** Only this element redraws each second; nothing else in the frame does. */
function Clock() {
  const now = useNow();
  return (
    <>
      <span className="frame-date">{DATE_FORMAT.format(now)}</span>
      <time className="frame-clock" dateTime={now.toISOString()}>
        {TIME_FORMAT.format(now)}
      </time>
    </>
  );
}

function Greeting({ firstName }: { firstName: string }) {
  const now = useNow();
  return (
    <p className="frame-title">
      {greetingFor(now.getHours())} <strong>{firstName}</strong>
    </p>
  );
}

function StoreSwitcher({ switcher }: { switcher: PageFrame['storeSwitcher'] }) {
  const { switchStore, isSwitchingStore } = useStore();
  const [open, setOpen] = useState(false);
  const [asking, setAsking] = useState<string | null>(null);
  const root = useRef<HTMLDivElement>(null);

  useEffect(() => {
    if (!open) return;
    const onDown = (e: MouseEvent) => {
      if (root.current && !root.current.contains(e.target as Node)) setOpen(false);
    };
    document.addEventListener('mousedown', onDown);
    return () => document.removeEventListener('mousedown', onDown);
  }, [open]);

  if (!switcher.canSwitch)
    return (
      <span className="frame-store">
        <NavIcon name="store" size={16} /> {switcher.storeName}
      </span>
    );

  async function go(id: string) {
    setAsking(null);
    setOpen(false);
    try {
      await switchStore(id);
    } catch (reason) {
      notify({ kind: 'error', message: toBridgeError(reason).message });
    }
  }

  function choose(id: string, active: boolean) {
    if (active) return setOpen(false);
    if (switcher.switchQuestion !== null) setAsking(id);
    else void go(id);
  }

  return (
    <div className="frame-store-menu" ref={root} onKeyDown={(e) => e.key === 'Escape' && setOpen(false)}>
      <button type="button" className="frame-store" aria-expanded={open} aria-haspopup="true" onClick={() => setOpen((v) => !v)} disabled={isSwitchingStore}>
        <NavIcon name="store" size={16} /> {switcher.storeName} <NavIcon name="chevron-down" size={14} />
      </button>
      {open && (
        <ul className="frame-popover" aria-label="Stores on this device">
          {switcher.stores.map((s) => (
            <li key={s.id}>
              <button type="button" aria-current={s.active ? 'true' : undefined} onClick={() => choose(s.id, s.active)}>
                <span className="frame-check">{s.active && <NavIcon name="check" size={14} />}</span>
                {s.name ?? 'Unnamed store'}
              </button>
            </li>
          ))}
          <li>
            <Link to="/settings/branches?action=add" onClick={() => setOpen(false)}>
              <span className="frame-check">
                <NavIcon name="plus" size={14} />
              </span>
              Create new store
            </Link>
          </li>
        </ul>
      )}
      <ConfirmDialog
        open={asking !== null}
        title={switcher.switchQuestion?.title ?? ''}
        description={switcher.switchQuestion?.text ?? ''}
        confirmLabel="Switch Store"
        cancelLabel="Stay Here"
        onConfirm={() => asking !== null && void go(asking)}
        onCancel={() => setAsking(null)}
      />
    </div>
  );
}

function ActionLink({ action, primary }: { action: NonNullable<PageFrame['primaryAction']>; primary: boolean }) {
  // The stock-count overlay is not built yet, so "Start Audit" opens the audits page.
  return (
    <Link className={primary ? 'btn btn-primary' : 'btn'} to={action.to}>
      {action.label}
    </Link>
  );
}

// The pending-changes count beside "Sync now". The run's own answer (its
// refusal, a failed batch) is the notice; the count follows the queue.
function SyncNow() {
  const pending = usePendingCount(true);
  const [running, setRunning] = useState(false);
  async function run() {
    setRunning(true);
    try {
      const result = await syncNow();
      if (result.success) notify({ kind: 'success', message: `Synced: ${result.pushed} sent, ${result.pulled} received` });
      else notify({ kind: 'warning', message: result.error ?? 'Sync failed' });
    } catch (error) {
      notify({ kind: 'error', message: toBridgeError(error).message });
    } finally {
      setRunning(false);
    }
  }
  const count = pending.data?.pending ?? 0;
  return (
    <div className="frame-sync">
      {count > 0 && (
        <span className="frame-sync-pending" aria-label={`${count} changes waiting to sync`}>
          {count} pending
        </span>
      )}
      <button type="button" className="btn" onClick={() => void run()} disabled={running}>
        {running ? 'Syncing…' : 'Sync now'}
      </button>
    </div>
  );
}

export function Header({ frame, account }: { frame: PageFrame; account: ReactNode }) {
  return (
    <header className={`frame-header${frame.hideHeaderOnNarrow ? ' hide-narrow' : ''}`}>
      <div className="frame-header-main">
        <div className="frame-meta">
          <StoreSwitcher switcher={frame.storeSwitcher} />
          <span className="frame-dot" aria-hidden="true" />
          <Clock />
        </div>
        {frame.greeting !== null ? (
          <Greeting firstName={frame.greeting.firstName} />
        ) : frame.description !== null ? (
          <Tooltip content={frame.description}>
            <p className="frame-title" tabIndex={0}>
              {frame.title}
            </p>
          </Tooltip>
        ) : (
          <p className="frame-title">{frame.title}</p>
        )}
      </div>
      <div className="frame-header-actions">
        <SyncNow />
        {frame.secondaryAction !== null && <ActionLink action={frame.secondaryAction} primary={false} />}
        {frame.primaryAction !== null && <ActionLink action={frame.primaryAction} primary />}
        <div className="frame-header-account">{account}</div>
      </div>
    </header>
  );
}
