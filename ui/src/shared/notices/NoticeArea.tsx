// The notice area: shows the notices raised anywhere in the page (see
// lib/notices.ts), newest at the bottom, each with its kind's icon and a
// dismiss button. The list is the page's one live region for notices: a
// new notice is spoken once as it is added (its kind first), and removing
// one says nothing. Items carry no live role of their own, which would make
// each a region of its own and the list no longer a list.
import { useSyncExternalStore } from 'react';
import { dismissNotice, getNotices, subscribeNotices, type Notice } from '../../lib/notices';
import { CloseIcon, ErrorIcon, InfoIcon, SuccessIcon, WarningIcon } from '../icons';
import './notices.css';

const ICONS = {
  success: SuccessIcon,
  info: InfoIcon,
  warning: WarningIcon,
  error: ErrorIcon,
} as const;

const KIND_LABEL = {
  success: 'Success',
  info: 'Information',
  warning: 'Warning',
  error: 'Error',
} as const;

function NoticeItem({ notice }: { notice: Notice }) {
  const Icon = ICONS[notice.kind];
  return (
    <li className={`notice notice-${notice.kind}`} data-kind={notice.kind}>
      <span className="notice-icon">
        <Icon size={20} />
        <span className="sr-only">{KIND_LABEL[notice.kind]}: </span>
      </span>
      <div className="notice-body">
        {notice.title !== undefined && <p className="notice-title">{notice.title}</p>}
        <p className="notice-message">{notice.message}</p>
      </div>
      <button type="button" className="notice-close" aria-label="Dismiss notification" onClick={() => dismissNotice(notice.id)}>
        <CloseIcon size={16} />
      </button>
    </li>
  );
}

export function NoticeArea() {
  const notices = useSyncExternalStore(subscribeNotices, getNotices, getNotices);
  return (
    <section className="notice-area" aria-label="Notifications">
      <ol className="notice-list" aria-live="polite" aria-relevant="additions">
        {notices.map((notice) => (
          <NoticeItem key={notice.id} notice={notice} />
        ))}
      </ol>
    </section>
  );
}
