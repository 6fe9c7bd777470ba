// Test doubles at the bridge's edge: the native window's injected object and
// the loopback server's fetch answers. Screens under test run unchanged
// above them.
import { vi } from 'vitest';

type Handler = (args: Record<string, unknown>) => unknown;

export interface NativeStub {
  invoke: ReturnType<typeof vi.fn<(command: string, args?: unknown) => Promise<unknown>>>;
  /** The commands received, in order, with their arguments. */
  calls: () => Array<[string, unknown]>;
}

function refusal(command: string): Error & { code: string } {
  const error = new Error(`Command ${command} is not allowed for this window`) as Error & { code: string };
  error.code = 'permission_denied';
  return error;
}

/**
 * Installs `window.__KELVANE_NATIVE__`. A handler's return value resolves the
 * call; a handler that throws rejects it as the host does (an Error with a
 * code). Commands without a handler are refused with a permission error.
 */
export function installNative(platform = 'linux', handlers: Record<string, Handler> = {}): NativeStub {
  const invoke = vi.fn(async (command: string, args?: unknown) => {
    const handler = handlers[command];
    if (handler === undefined) throw refusal(command);
    return handler((args ?? {}) as Record<string, unknown>);
  });
  window.__KELVANE_NATIVE__ = { platform, version: '0.0.43', invoke };
  return { invoke, calls: () => invoke.mock.calls.map(([c, a]) => [c, a] as [string, unknown]) };
}

/** The host's answers to the commands the page root sends on every load. */
export const ROOT_COMMANDS: Record<string, Handler> = {
  'plugin:sql|load': () => 'sqlite:kelvane.db',
  set_nav_bar_light: () => null,
  'plugin:window|is_maximized': () => false,
};

export function hostError(message: string, code: string): Error & { code: string } {
  const error = new Error(message) as Error & { code: string };
  error.code = code;
  return error;
}

/** A fetch stub answering with `status` and a JSON (or raw text) body. */
export function jsonResponse(status: number, body: unknown): Response {
  const text = typeof body === 'string' ? body : JSON.stringify(body);
  return new Response(text, { status, headers: { 'Content-Type': 'application/json' } });
}
