import { afterEach, describe, expect, it } from 'vitest';
import { APP_EVENTS, emitPageEvent } from '../events';
import { clearNotices, getNotices } from '../notices';
import { bindSyncNotices } from '../syncNotices';

afterEach(() => clearNotices());

describe('sync notices', () => {
  it('shows the core\'s words as they come and ignores notices without text', () => {
    const unbind = bindSyncNotices();
    const text = 'A change to a product could not be saved because the record changed since this edit. The server\'s current version was kept.';
    emitPageEvent(APP_EVENTS.syncNotice, { level: 'warning', message: text });
    emitPageEvent(APP_EVENTS.syncNotice, { level: 'warning' });
    emitPageEvent(APP_EVENTS.syncNotice);
    unbind();
    emitPageEvent(APP_EVENTS.syncNotice, { level: 'info', message: 'after unbinding' });
    expect(getNotices().map((n) => [n.kind, n.message])).toEqual([['warning', text]]);
  });
});
