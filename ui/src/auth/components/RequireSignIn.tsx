// Keeps a screen behind sign-in: until the stored session is read nothing is
// drawn; without a signed-in user (or with a user whose PIN this window has
// not seen) the visitor goes to /login.
import type { ReactNode } from 'react';
import { Navigate } from 'react-router-dom';
import { useAuth } from '../../shared/session/authContext';

export function RequireSignIn({ children }: { children: ReactNode }) {
  const { isReady, isAuthenticated, isLocked } = useAuth();
  if (!isReady) return null;
  if (!isAuthenticated || isLocked) return <Navigate to="/login" replace />;
  return <>{children}</>;
}
