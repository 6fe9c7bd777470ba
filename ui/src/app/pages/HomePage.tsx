// The address "/" is where the window and the served page start: it holds no
// screen of its own and sends the visitor on once the stored session is read,
// to the dashboard when someone is signed in and to sign-in otherwise. A
// saved user whose PIN this window has not seen counts as signed out here.
import { Navigate } from 'react-router-dom';
import { useAuth } from '../../shared/session/authContext';

export function HomePage() {
  const { isReady, isAuthenticated, isLocked } = useAuth();
  if (!isReady) return null;
  return <Navigate to={isAuthenticated && !isLocked ? '/dashboard' : '/login'} replace />;
}
