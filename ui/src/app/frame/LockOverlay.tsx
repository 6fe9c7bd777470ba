// The lock overlay: while the till is locked the page behind is not drawn at
// all, only the lock screen with this device's recent users, opened on the
// signed-in user unless the lock asked for the account tiles ("Switch
// Account"). A PIN signs in again, which lowers the lock for every window.
import { useQueryClient } from '@tanstack/react-query';
import { useNavigate } from 'react-router-dom';
import { signInStatusKey, useSignInStatus } from '../../auth/api/signInStatus';
import { LockScreen } from '../../auth/components/LockScreen';
import { useAuth } from '../../shared/session/authContext';

interface LockOverlayProps {
  accountSelection: boolean;
  /** Locked because this window has not seen a PIN yet: with several recent users the tiles come first. */
  freshLoad: boolean;
  onUnlocked: () => void;
}

export function LockOverlay({ accountSelection, freshLoad, onUnlocked }: LockOverlayProps) {
  const { user } = useAuth();
  const status = useSignInStatus();
  const navigate = useNavigate();
  const queryClient = useQueryClient();
  if (status.data === undefined) return <div className="frame-lock" aria-busy="true" />;
  const recent = status.data.recentUsers;
  const tiles = accountSelection || (freshLoad && recent.length > 1);
  const current = tiles ? undefined : recent.find((r) => r.id === user?.id || r.username === user?.username);
  return (
    <div className="frame-lock" role="region" aria-label="Locked">
      <LockScreen
        key={`${tiles}`}
        users={recent}
        {...(current !== undefined ? { initialUser: current } : {})}
        onSomeoneElse={() => navigate('/login?mode=new')}
        onSetUpNewDevice={() => navigate('/login?tab=setup&step=cloud')}
        onUsersChanged={() => void queryClient.invalidateQueries({ queryKey: signInStatusKey })}
        onUnlocked={() => onUnlocked()}
      />
    </div>
  );
}
