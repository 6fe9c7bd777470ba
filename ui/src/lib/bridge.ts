// The one way from the page to the core: invoke(command, args). Two
// transports answer it.
//
// - Inside the desktop window the host injects `window.__KELVANE_NATIVE__`
//   (platform, version, invoke); its invoke resolves with the value or
//   rejects with an Error carrying `message` and `code`.
// - Over the loopback server (`kelvane --serve`, development and browser
//   tests) the host injects `window.__KELVANE_LOOPBACK__` with the bridge and
//   event-stream addresses. Calls are POSTs with the per-run token in the
//   X-Kelvane-Token header; replies are {"ok": value} or
//   {"error": {"message", "code"}}, also on 401 and 403.
//
// With neither present there is no core to talk to (the browser build with
// its in-page core is a separate transport), and every call rejects.
import { BridgeError, toBridgeError } from './errors';

export interface NativeBridge {
  platform: string;
  version: string;
  invoke(command: string, args?: unknown): Promise<unknown>;
}

export interface LoopbackConfig {
  bridgeUrl: string;
  eventsUrl: string;
}

declare global {
  interface Window {
    __KELVANE_NATIVE__?: NativeBridge;
    __KELVANE_LOOPBACK__?: LoopbackConfig;
  }
}

/** The session-storage key that keeps the loopback token for the tab's life. */
export const SERVE_TOKEN_KEY = 'kelvane_serve_token';

export const NO_BRIDGE_MESSAGE =
  'Kelvane cannot reach its core from this page. Open Kelvane from the desktop program, or start `kelvane --serve` and open the address it prints.';

/** True exactly when the page runs inside the native window. */
export function isNativeHost(): boolean {
  return typeof window !== 'undefined' && window.__KELVANE_NATIVE__ !== undefined;
}

export function loopbackConfig(): LoopbackConfig | null {
  if (typeof window === 'undefined' || isNativeHost()) return null;
  return window.__KELVANE_LOOPBACK__ ?? null;
}

/** Whether the core behind invoke keeps the database in a file (window or loopback). */
export function hasNativeCore(): boolean {
  return isNativeHost() || loopbackConfig() !== null;
}

/** The platform word the host reports ("linux", "macos", ...), or null outside the window. */
export function nativePlatform(): string | null {
  return isNativeHost() ? (window.__KELVANE_NATIVE__?.platform ?? null) : null;
}

// Kept in memory as well, for browsers that refuse session storage.
let memoryToken: string | null = null;

/**
 * Moves a `#token=...` fragment into session storage and out of the address
 * bar, so the token is neither bookmarked nor sent along when the address is
 * shared. Other fragment parameters stay.
 */
export function captureLoopbackToken(): void {
  const hash = window.location.hash.replace(/^#/, '');
  if (hash === '') return;
  const params = new URLSearchParams(hash);
  const token = params.get('token');
  if (token === null) return;
  params.delete('token');
  if (token !== '') {
    memoryToken = token;
    try {
      window.sessionStorage.setItem(SERVE_TOKEN_KEY, token);
    } catch {
      // The in-memory copy serves this page.
    }
  }
  const rest = params.toString();
  const url = window.location.pathname + window.location.search + (rest ? `#${rest}` : '');
  window.history.replaceState(window.history.state, '', url);
}

export function loopbackToken(): string | null {
  try {
    return window.sessionStorage.getItem(SERVE_TOKEN_KEY) ?? memoryToken;
  } catch {
    return memoryToken;
  }
}

/** Forgets the in-memory token copy (tests; a new tab starts without one). */
export function forgetLoopbackTokenForTests(): void {
  memoryToken = null;
  tokenRefused = false;
}

// The server refused this tab's token (it was restarted with a new one, or
// the address was typed without it). Nothing this tab does can repair that,
// so the page stops and says where the right address is.
let tokenRefused = false;
const refusalListeners = new Set<() => void>();

/**
 * True when this tab talks to the loopback server without a token it
 * accepts: none came with the address, or the server refused the one held.
 */
export function lacksLoopbackAccess(): boolean {
  return loopbackConfig() !== null && (tokenRefused || loopbackToken() === null);
}

/** Calls `onChange` when the server first refuses this tab's token. */
export function subscribeLoopbackAccess(onChange: () => void): () => void {
  refusalListeners.add(onChange);
  return () => refusalListeners.delete(onChange);
}

function markTokenRefused(): void {
  if (tokenRefused) return;
  tokenRefused = true;
  for (const listener of [...refusalListeners]) listener();
}

async function invokeLoopback(config: LoopbackConfig, command: string, args: unknown): Promise<unknown> {
  const headers: Record<string, string> = { 'Content-Type': 'application/json' };
  const token = loopbackToken();
  if (token !== null) headers['X-Kelvane-Token'] = token;

  let response: Response;
  try {
    response = await fetch(config.bridgeUrl, {
      method: 'POST',
      headers,
      body: JSON.stringify({ command, args }),
      credentials: 'same-origin',
      cache: 'no-store',
    });
  } catch {
    throw new BridgeError('Kelvane is not answering. Check that `kelvane --serve` is still running.', 'unavailable');
  }

  let body: unknown;
  try {
    body = await response.json();
  } catch {
    throw new BridgeError(`Kelvane sent an unreadable answer (HTTP ${response.status}).`, 'internal', response.status);
  }
  if (body !== null && typeof body === 'object') {
    const reply = body as { ok?: unknown; error?: { message?: unknown; code?: unknown } };
    if ('error' in reply && reply.error) {
      const error = toBridgeError(reply.error);
      if (response.status === 401 && error.code === 'unauthenticated') markTokenRefused();
      throw new BridgeError(error.message, error.code, response.status, error.field);
    }
    if (response.ok && 'ok' in reply) return reply.ok;
  }
  throw new BridgeError(`Kelvane sent an unreadable answer (HTTP ${response.status}).`, 'internal', response.status);
}

/**
 * Runs one core or host command. Resolves with its value; rejects with a
 * BridgeError whose `message` is fit to show and whose `code` is the core's.
 */
export async function invoke<T = unknown>(command: string, args: Record<string, unknown> = {}): Promise<T> {
  const native = typeof window !== 'undefined' ? window.__KELVANE_NATIVE__ : undefined;
  if (native !== undefined) {
    try {
      return (await native.invoke(command, args)) as T;
    } catch (reason) {
      throw toBridgeError(reason);
    }
  }
  const loopback = loopbackConfig();
  if (loopback !== null) return (await invokeLoopback(loopback, command, args)) as T;
  throw new BridgeError(NO_BRIDGE_MESSAGE, 'unavailable');
}
