import { describe, expect, it, vi } from 'vitest';
import { clearMirroredAuthToken, mirrorAuthToken, requestPinWidget, writeWidgetSnapshot } from '../nativeCommands';
import { hostError, installNative } from '../../test/nativeStub';

const WRAPPERS: Array<[string, () => Promise<void>, string, Record<string, unknown>]> = [
  ['mirrorAuthToken', () => mirrorAuthToken('tok'), 'mirror_auth_token', { token: 'tok' }],
  ['clearMirroredAuthToken', () => clearMirroredAuthToken(), 'clear_mirrored_auth_token', {}],
  ['writeWidgetSnapshot', () => writeWidgetSnapshot('{"linked":false}'), 'write_widget_snapshot', { snapshotJson: '{"linked":false}' }],
  ['requestPinWidget', () => requestPinWidget(), 'request_pin_widget', {}],
];

describe.each(WRAPPERS)('%s', (_name, call, command, args) => {
  it('makes no call outside the native window, even with the loopback bridge present', async () => {
    window.__KELVANE_LOOPBACK__ = { bridgeUrl: '/bridge', eventsUrl: '/events' };
    const fetchStub = vi.fn();
    vi.stubGlobal('fetch', fetchStub);
    await expect(call()).resolves.toBeUndefined();
    expect(fetchStub).not.toHaveBeenCalled();
    vi.unstubAllGlobals();
  });

  it('sends its command inside the native window', async () => {
    const stub = installNative('linux', { [command]: () => null });
    await call();
    expect(stub.calls()).toEqual([[command, args]]);
  });

  it("passes the host's refusal on to its caller", async () => {
    installNative('linux', {
      [command]: () => {
        throw hostError(`Missing argument for ${command}`, 'invalid_argument');
      },
    });
    await expect(call()).rejects.toMatchObject({ message: `Missing argument for ${command}`, code: 'invalid_argument' });
  });
});
