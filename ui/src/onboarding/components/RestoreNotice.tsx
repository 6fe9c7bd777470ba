// The warning after a local restore on a device that is not linked to the
// cloud: the restored file does not carry the cloud login along. The core
// answers once per restore; the warning stays 20 s.
import { useEffect, useState } from 'react';
import { Link, useLocation } from 'react-router-dom';
import { takeRestoreNotice } from '../api/restoreNotice';
import './onboarding.css';

export const RESTORE_NOTICE_MS = 20000;

export function RestoreNotice() {
  const { pathname } = useLocation();
  const [shown, setShown] = useState(false);

  useEffect(() => {
    takeRestoreNotice()
      .then((show) => show && setShown(true))
      .catch(() => undefined);
  }, []);

  useEffect(() => {
    if (!shown) return;
    const timer = setTimeout(() => setShown(false), RESTORE_NOTICE_MS);
    return () => clearTimeout(timer);
  }, [shown]);

  if (!shown) return null;
  const linkTo = pathname === '/login' || pathname === '/setup' ? '/login?tab=setup&step=cloud' : '/settings/data';
  return (
    <div className="restore-notice" role="alert">
      <strong>Your data is back, but this device isn't linked to cloud sync yet.</strong>
      <span>
        Local restore doesn't carry your cloud login along with it. Re-link your cloud account to resume automatic backups
        and sync.
      </span>
      <Link className="btn btn-primary" to={linkTo} onClick={() => setShown(false)}>
        Link Kelvane Cloud
      </Link>
    </div>
  );
}
