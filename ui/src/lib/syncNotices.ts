// The sync run's words for the user (an edit the cloud refused, say) become
// notices. The core words them; the page only shows them.
import { APP_EVENTS, onPageEvent } from './events';
import { notify } from './notices';

/** Shows each sync notice the core sends; returns the unsubscribe function. */
export function bindSyncNotices(): () => void {
  return onPageEvent<{ level?: unknown; message?: unknown } | undefined>(APP_EVENTS.syncNotice, (detail) => {
    if (typeof detail?.message !== 'string' || detail.message === '') return;
    notify({ kind: detail.level === 'warning' ? 'warning' : 'info', message: detail.message });
  });
}
