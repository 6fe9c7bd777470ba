// The title bar the page draws for itself, since the desktop window has no
// native decorations. Outside the native window nothing is drawn. The bar
// also publishes how much room the host's chrome takes (--host-top,
// --host-bottom) for the page layout to pad by.
//
// Pressing the primary button on the bar (not on one of its buttons) starts
// moving the window; a double click toggles maximize. The maximize button
// shows "Restore" while the window is maximized; the state is read again
// after every resize.
import { useCallback, useEffect, useLayoutEffect, useState, type MouseEvent } from 'react';
import { isNativeHost, nativePlatform } from '../../lib/bridge';
import { notifyError } from '../../lib/notices';
import { CloseIcon, KelvaneMark, MaximizeIcon, MinimizeIcon, RestoreIcon } from '../../shared/icons';
import { Tooltip } from '../../shared/tooltip/Tooltip';
import { closeWindow, isWindowMaximized, minimizeWindow, startDraggingWindow, toggleMaximizeWindow } from '../api/windowCommands';
import { hostChromeFor, type TitleBarKind } from './titleBarRules';
import './titlebar.css';

function run(action: () => Promise<unknown>): void {
  action().catch((error) => notifyError(error));
}

function useWindowMaximized(): [boolean, () => void] {
  const [maximized, setMaximized] = useState(false);
  const refresh = useCallback(() => {
    isWindowMaximized().then(setMaximized, () => {
      // The button keeps its last state; the window still works.
    });
  }, []);
  useEffect(() => {
    refresh();
    window.addEventListener('resize', refresh);
    return () => window.removeEventListener('resize', refresh);
  }, [refresh]);
  return [maximized, refresh];
}

function WindowTitleBar({ kind }: { kind: Exclude<TitleBarKind, 'none'> }) {
  const [maximized, refreshMaximized] = useWindowMaximized();

  const toggleMaximize = () => run(() => toggleMaximizeWindow().then(refreshMaximized));

  function onMouseDown(event: MouseEvent<HTMLElement>) {
    if (event.button !== 0) return;
    if ((event.target as Element).closest('button')) return;
    event.preventDefault();
    if (event.detail >= 2) toggleMaximize();
    else run(startDraggingWindow);
  }

  const maximizeLabel = maximized ? 'Restore' : 'Maximize';

  if (kind === 'mac') {
    return (
      <header className="host-titlebar host-titlebar-mac" data-platform-kind="mac" onMouseDown={onMouseDown}>
        <div className="traffic-lights">
          <button type="button" className="traffic-light traffic-close" aria-label="Close" onClick={() => run(closeWindow)}>
            <CloseIcon size={8} strokeWidth={3} />
          </button>
          <button type="button" className="traffic-light traffic-minimize" aria-label="Minimize" onClick={() => run(minimizeWindow)}>
            <MinimizeIcon size={8} strokeWidth={3} />
          </button>
          <button type="button" className="traffic-light traffic-maximize" aria-label={maximizeLabel} onClick={toggleMaximize}>
            {maximized ? <RestoreIcon size={8} strokeWidth={3} /> : <MaximizeIcon size={8} strokeWidth={3} />}
          </button>
        </div>
        <span className="titlebar-caption">Secure Session</span>
      </header>
    );
  }

  return (
    <header className="host-titlebar host-titlebar-desktop" data-platform-kind="desktop" onMouseDown={onMouseDown}>
      <div className="titlebar-brand">
        <KelvaneMark size={18} />
        <span className="titlebar-name">Kelvane</span>
      </div>
      <div className="titlebar-controls">
        <Tooltip content="Minimize">
          <button type="button" className="titlebar-button" aria-label="Minimize" onClick={() => run(minimizeWindow)}>
            <MinimizeIcon size={16} />
          </button>
        </Tooltip>
        <Tooltip content={maximizeLabel}>
          <button type="button" className="titlebar-button" aria-label={maximizeLabel} onClick={toggleMaximize}>
            {maximized ? <RestoreIcon size={16} /> : <MaximizeIcon size={16} />}
          </button>
        </Tooltip>
        <Tooltip content="Close" align="end">
          <button type="button" className="titlebar-button titlebar-close" aria-label="Close" onClick={() => run(closeWindow)}>
            <CloseIcon size={16} />
          </button>
        </Tooltip>
      </div>
    </header>
  );
}

export function TitleBar() {
  // The host hands the platform type to the page with its bridge object.
  const chrome = hostChromeFor(isNativeHost(), nativePlatform());

  useLayoutEffect(() => {
    const root = document.documentElement;
    root.style.setProperty('--host-top', chrome.hostTop);
    root.style.setProperty('--host-bottom', chrome.hostBottom);
    root.dataset.hostChrome = chrome.kind;
  }, [chrome.hostTop, chrome.hostBottom, chrome.kind]);

  if (chrome.kind === 'none') return null;
  return <WindowTitleBar kind={chrome.kind} />;
}
