import { afterEach, describe, expect, it, vi } from 'vitest';
import { SERVE_TOKEN_KEY } from '../bridge';
import { connectCoreEvents, onPageEvent, TABLES_CHANGED_EVENT } from '../events';

class FakeEventSource {
  static last: FakeEventSource | null = null;
  readonly listeners = new Map<string, Array<(e: MessageEvent) => void>>();
  closed = false;
  constructor(readonly url: string) {
    FakeEventSource.last = this;
  }
  addEventListener(name: string, fn: (e: MessageEvent) => void) {
    this.listeners.set(name, [...(this.listeners.get(name) ?? []), fn]);
  }
  send(name: string, data: string) {
    for (const fn of this.listeners.get(name) ?? []) fn(new MessageEvent(name, { data }));
  }
  close() {
    this.closed = true;
  }
}

afterEach(() => {
  vi.unstubAllGlobals();
  FakeEventSource.last = null;
});

function connect(token = 'a b&c') {
  window.__KELVANE_LOOPBACK__ = { bridgeUrl: '/bridge', eventsUrl: '/events' };
  window.sessionStorage.setItem(SERVE_TOKEN_KEY, token);
  vi.stubGlobal('EventSource', FakeEventSource);
  return connectCoreEvents();
}

describe('the loopback event stream', () => {
  it('opens with the token and forwards named events as page events with parsed payloads', () => {
    const close = connect();
    const source = FakeEventSource.last!;
    expect(source.url).toBe('/events?token=a%20b%26c');

    const seen = vi.fn();
    const off = onPageEvent(TABLES_CHANGED_EVENT, seen);
    source.send(TABLES_CHANGED_EVENT, '{"tables":["products"]}');
    expect(seen).toHaveBeenCalledWith({ tables: ['products'] });

    off();
    close();
    expect(source.closed).toBe(true);
  });

  it('listens for an event name first subscribed after the stream opened', () => {
    const close = connect();
    const seen = vi.fn();
    const off = onPageEvent('kelvane_custom_later', seen);
    FakeEventSource.last!.send('kelvane_custom_later', 'not json');
    expect(seen).toHaveBeenCalledWith('not json');
    off();
    close();
  });

  it('does not open a stream in the native window, where the host dispatches events itself', () => {
    window.__KELVANE_NATIVE__ = { platform: 'linux', version: '0.0.43', invoke: vi.fn() };
    vi.stubGlobal('EventSource', FakeEventSource);
    connectCoreEvents()();
    expect(FakeEventSource.last).toBeNull();
  });
});
