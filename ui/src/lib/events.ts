// The page's one event hub. Every event is a page-wide CustomEvent whose
// detail is the payload: the native window dispatches the core's events that
// way itself; over the loopback server they arrive on an EventSource, and
// connectCoreEvents re-dispatches each one on the window, so a subscriber
// never needs to know which transport the page has.
import { loopbackConfig, loopbackToken } from './bridge';

/** The core's notice that rows of these tables changed: detail {tables: [...]}. */
export const TABLES_CHANGED_EVENT = 'kelvane_tables_changed';

/** Events raised across the application (payload in the detail). */
export const APP_EVENTS = {
  syncCompleted: 'vossil_sync_completed',
  /** A sync run's word for the user: detail {level: 'warning' | 'info', message}. */
  syncNotice: 'vossil_sync_notice',
  dbSaveFailed: 'vossil_db_save_failed',
  dbReadOnlyWriteBlocked: 'vossil_db_read_only_write_blocked',
  authTokenSet: 'auth_token_set',
  authTokenCleared: 'auth_token_cleared',
} as const;

// Names an EventSource must listen for by name; onPageEvent adds any other.
const knownNames = new Set<string>([TABLES_CHANGED_EVENT, ...Object.values(APP_EVENTS)]);
let source: EventSource | null = null;
const sourceNames = new Set<string>();

export function emitPageEvent(name: string, detail?: unknown): void {
  window.dispatchEvent(new CustomEvent(name, { detail }));
}

/** Calls `handler` with each event's payload; returns the unsubscribe function. */
export function onPageEvent<T = unknown>(name: string, handler: (detail: T) => void): () => void {
  const listener = (event: Event) => handler((event as CustomEvent<T>).detail);
  window.addEventListener(name, listener);
  if (!knownNames.has(name)) {
    knownNames.add(name);
    if (source !== null) listenOnSource(source, name);
  }
  return () => window.removeEventListener(name, listener);
}

function parseData(data: unknown): unknown {
  if (typeof data !== 'string') return data;
  if (data === '') return undefined;
  try {
    return JSON.parse(data);
  } catch {
    return data;
  }
}

function listenOnSource(es: EventSource, name: string): void {
  if (sourceNames.has(name)) return;
  sourceNames.add(name);
  es.addEventListener(name, (event) => emitPageEvent(name, parseData((event as MessageEvent).data)));
}

/**
 * Opens the loopback event stream (no-op in the native window, where events
 * are dispatched on the window directly, and where there is no core).
 * Returns the function that closes it. The browser reconnects by itself
 * after a dropped connection.
 */
export function connectCoreEvents(): () => void {
  const config = loopbackConfig();
  if (config === null || typeof EventSource === 'undefined' || source !== null) return () => {};
  const token = loopbackToken() ?? '';
  const separator = config.eventsUrl.includes('?') ? '&' : '?';
  const es = new EventSource(`${config.eventsUrl}${separator}token=${encodeURIComponent(token)}`);
  source = es;
  for (const name of knownNames) listenOnSource(es, name);
  // An unnamed message may carry its name inside: {"event": name, "detail": ...}.
  es.addEventListener('message', (event) => {
    const data = parseData((event as MessageEvent).data) as { event?: unknown; detail?: unknown } | undefined;
    if (data && typeof data === 'object' && typeof data.event === 'string') emitPageEvent(data.event, data.detail);
  });
  return () => {
    es.close();
    if (source === es) {
      source = null;
      sourceNames.clear();
    }
  };
}
