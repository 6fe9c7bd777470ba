import { afterEach, describe, expect, it, vi } from 'vitest';
import {
  captureLoopbackToken,
  hasNativeCore,
  invoke,
  isNativeHost,
  NO_BRIDGE_MESSAGE,
  SERVE_TOKEN_KEY,
} from '../bridge';
import { BridgeError, noticeForError } from '../errors';
import { hostError, installNative, jsonResponse } from '../../test/nativeStub';

function useLoopback(token: string | null = 'tok-123') {
  window.__KELVANE_LOOPBACK__ = { bridgeUrl: '/bridge', eventsUrl: '/events' };
  if (token !== null) window.sessionStorage.setItem(SERVE_TOKEN_KEY, token);
}

async function rejection(promise: Promise<unknown>): Promise<BridgeError> {
  try {
    await promise;
  } catch (error) {
    expect(error).toBeInstanceOf(BridgeError);
    return error as BridgeError;
  }
  throw new Error('expected the call to reject');
}

afterEach(() => {
  vi.unstubAllGlobals();
  window.history.replaceState(null, '', '/');
});

describe('isNativeHost', () => {
  it('is true exactly when the native global exists', () => {
    expect(isNativeHost()).toBe(false);
    useLoopback();
    expect(isNativeHost()).toBe(false);
    expect(hasNativeCore()).toBe(true);
    installNative('linux');
    expect(isNativeHost()).toBe(true);
  });
});

describe('invoke in the native window', () => {
  it('passes command and arguments and resolves with the value', async () => {
    const stub = installNative('linux', { 'system.ping': () => ({ ok: true }) });
    await expect(invoke('system.ping', { a: 1 })).resolves.toEqual({ ok: true });
    expect(stub.calls()).toEqual([['system.ping', { a: 1 }]]);
  });

  it.each([
    ['an Error with a code', hostError('Command plugin:window|show is not allowed for this window', 'permission_denied'), 'Command plugin:window|show is not allowed for this window', 'permission_denied'],
    ['an Error without a code', new Error('boom'), 'boom', 'internal'],
    ['a plain string', 'went away', 'went away', 'internal'],
    ['nothing useful', undefined, 'Unknown error', 'internal'],
  ])('turns a rejection with %s into a BridgeError', async (_label, reason, message, code) => {
    installNative('linux', {
      'plugin:window|show': () => {
        throw reason;
      },
    });
    const error = await rejection(invoke('plugin:window|show'));
    expect({ message: error.message, code: error.code }).toEqual({ message, code });
  });

  it('prefers the native window when both globals exist', async () => {
    useLoopback();
    const fetchStub = vi.fn();
    vi.stubGlobal('fetch', fetchStub);
    installNative('linux', { 'system.ping': () => 'native' });
    await expect(invoke('system.ping')).resolves.toBe('native');
    expect(fetchStub).not.toHaveBeenCalled();
  });
});

describe('invoke over the loopback server', () => {
  it('posts {command, args} with the token header and resolves with "ok"', async () => {
    useLoopback('tok-123');
    const fetchStub = vi.fn(async () => jsonResponse(200, { ok: { ok: true } }));
    vi.stubGlobal('fetch', fetchStub);

    await expect(invoke('system.ping', { x: 'y' })).resolves.toEqual({ ok: true });

    const [url, init] = fetchStub.mock.calls[0] as unknown as [string, RequestInit];
    expect(url).toBe('/bridge');
    expect(init.method).toBe('POST');
    expect((init.headers as Record<string, string>)['X-Kelvane-Token']).toBe('tok-123');
    expect(JSON.parse(init.body as string)).toEqual({ command: 'system.ping', args: { x: 'y' } });
  });

  it('resolves with a null value as null, not as a failure', async () => {
    useLoopback();
    vi.stubGlobal('fetch', vi.fn(async () => jsonResponse(200, { ok: null })));
    await expect(invoke('set_nav_bar_light', { isLight: true })).resolves.toBeNull();
  });

  it.each([
    [200, { error: { message: 'Command plugin:window|show is not allowed for this window', code: 'permission_denied' } }, 'Command plugin:window|show is not allowed for this window', 'permission_denied'],
    [401, { error: { message: 'Missing or wrong X-Kelvane-Token', code: 'unauthenticated' } }, 'Missing or wrong X-Kelvane-Token', 'unauthenticated'],
    [403, { error: { message: 'Requests from the origin http://evil.test are not allowed', code: 'permission_denied' } }, 'Requests from the origin http://evil.test are not allowed', 'permission_denied'],
    [502, '<html>Bad gateway</html>', 'Kelvane sent an unreadable answer (HTTP 502).', 'internal'],
    [500, { neither: true }, 'Kelvane sent an unreadable answer (HTTP 500).', 'internal'],
  ])('rejects an HTTP %i answer %j with its message and code', async (status, body, message, code) => {
    useLoopback();
    vi.stubGlobal('fetch', vi.fn(async () => jsonResponse(status, body)));
    const error = await rejection(invoke('plugin:window|show'));
    expect({ message: error.message, code: error.code, status: error.status }).toEqual({ message, code, status });
  });

  it('keeps the field a refusal belongs to, over both transports', async () => {
    const refusal = { message: 'Enter a valid email address, like name@example.com', code: 'invalid_argument', field: 'email' };
    useLoopback();
    vi.stubGlobal('fetch', vi.fn(async () => jsonResponse(200, { error: refusal })));
    expect((await rejection(invoke('settings.saveBusinessInfo'))).field).toBe('email');
    delete window.__KELVANE_LOOPBACK__;
    window.__KELVANE_NATIVE__ = { platform: 'linux', version: '0', invoke: async () => Promise.reject(Object.assign(new Error(refusal.message), refusal)) };
    const native = await rejection(invoke('settings.saveBusinessInfo'));
    expect({ message: native.message, code: native.code, field: native.field }).toEqual(refusal);
  });

  it('rejects as unavailable when the server cannot be reached', async () => {
    useLoopback();
    vi.stubGlobal('fetch', vi.fn(async () => Promise.reject(new TypeError('Failed to fetch'))));
    const error = await rejection(invoke('system.ping'));
    expect(error.code).toBe('unavailable');
    expect(error.message).toBe('Kelvane is not answering. Check that `kelvane --serve` is still running.');
  });

  it('sends no token header when the page never received one', async () => {
    useLoopback(null);
    const fetchStub = vi.fn(async () => jsonResponse(401, { error: { message: 'Missing or wrong X-Kelvane-Token', code: 'unauthenticated' } }));
    vi.stubGlobal('fetch', fetchStub);
    await rejection(invoke('system.ping'));
    const init = (fetchStub.mock.calls[0] as unknown as [string, RequestInit])[1];
    expect(init.headers).not.toHaveProperty('X-Kelvane-Token');
  });
});

describe('invoke with no core behind the page', () => {
  it('rejects every call with a clear unavailable error', async () => {
    const error = await rejection(invoke('system.ping'));
    expect({ message: error.message, code: error.code }).toEqual({ message: NO_BRIDGE_MESSAGE, code: 'unavailable' });
  });
});

describe('captureLoopbackToken', () => {
  it.each([
    ['#token=abc', 'abc', ''],
    ['#token=a%2Bb&tab=2', 'a+b', '#tab=2'],
    ['#tab=2', null, '#tab=2'],
  ])('from %s keeps token %s and leaves the fragment %s', (hash, token, left) => {
    window.history.replaceState(null, '', `/settings?x=1${hash}`);
    captureLoopbackToken();
    expect(window.sessionStorage.getItem(SERVE_TOKEN_KEY)).toBe(token);
    expect(window.location.pathname + window.location.search).toBe('/settings?x=1');
    expect(window.location.hash).toBe(left);
  });

  it('keeps the token from the first load when a later address has none', async () => {
    window.history.replaceState(null, '', '/#token=first');
    captureLoopbackToken();
    window.history.replaceState(null, '', '/pos');
    captureLoopbackToken();
    useLoopback(null);
    const fetchStub = vi.fn(async () => jsonResponse(200, { ok: 1 }));
    vi.stubGlobal('fetch', fetchStub);
    await invoke('system.ping');
    const init = (fetchStub.mock.calls[0] as unknown as [string, RequestInit])[1];
    expect((init.headers as Record<string, string>)['X-Kelvane-Token']).toBe('first');
  });
});

describe('noticeForError', () => {
  it.each([
    ['permission_denied', 'error', 'Not allowed'],
    ['invalid_argument', 'error', 'Please check your entry'],
    ['not_found', 'error', 'Not found'],
    ['conflict', 'error', 'Could not save'],
    ['read_only', 'warning', 'Read-only'],
    ['unavailable', 'warning', 'Not available right now'],
    ['unauthenticated', 'warning', 'Please sign in'],
    ['internal', 'error', 'Something went wrong'],
    ['a_code_from_the_future', 'error', 'Something went wrong'],
  ])('maps %s to a %s notice headed %j, keeping the message', (code, kind, title) => {
    expect(noticeForError(new BridgeError('The message from the core.', code))).toEqual({
      kind,
      title,
      message: 'The message from the core.',
    });
  });
});
