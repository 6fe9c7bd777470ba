// A control that runs a slow action stays focusable while it runs: a
// `disabled` button drops keyboard focus to <body>, so the user would have to
// find their place again after every save. Instead the control is marked busy
// (aria-disabled, aria-busy) and further presses are ignored until the action
// settles.
import { useCallback, useRef, useState } from 'react';

export interface BusyProps {
  'aria-disabled'?: true;
  'aria-busy'?: true;
}

/** The attributes of a control whose action is running. */
export function busyProps(busy: boolean): BusyProps {
  return busy ? { 'aria-disabled': true, 'aria-busy': true } : {};
}

export interface BusyAction<A extends unknown[]> {
  busy: boolean;
  /** Runs the action unless it is already running; a repeat press resolves at once and does nothing. */
  run: (...args: A) => Promise<void>;
  /** Spread onto the control (or controls) the action belongs to. */
  busyProps: BusyProps;
}

export function useBusyAction<A extends unknown[]>(action: (...args: A) => unknown): BusyAction<A> {
  const [busy, setBusy] = useState(false);
  // The ref answers a second press that arrives before React re-renders.
  const running = useRef(false);
  const latest = useRef(action);
  latest.current = action;
  const run = useCallback(async (...args: A) => {
    if (running.current) return;
    running.current = true;
    setBusy(true);
    try {
      await latest.current(...args);
    } finally {
      running.current = false;
      setBusy(false);
    }
  }, []);
  return { busy, run, busyProps: busyProps(busy) };
}
