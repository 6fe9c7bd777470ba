// The authentication context's shape and its hooks. The provider (in the
// auth screens) fills it from the core: who is signed in, what the core
// grants them, and the sign-in and sign-out actions. Every screen reads it
// through useAuth; permission tests ask the core's answer (`permissions`,
// the keys it grants this user), never a rule of their own.
import { createContext, useContext } from 'react';

export interface SessionUser {
  id: string;
  first_name: string | null;
  last_name: string | null;
  username: string | null;
  email: string | null;
  role: string | null;
  store_id: string | null;
}

export interface PermissionGroup {
  id: string;
  userId?: string;
  permissions: string[];
}

export interface LoginOutcome {
  signedIn: boolean;
  /** An admin till inspection began instead of a store sign-in. */
  inspection: boolean;
}

export interface AuthState {
  user: SessionUser | null;
  isAuthenticated: boolean;
  /** The stored session has been read; before that `user` is null. */
  isReady: boolean;
  /** A saved user whose PIN this window has not seen yet: screens wait for it. */
  isLocked: boolean;
  /** Resolves with the outcome; rejects with the core's error (shown as is). */
  login: (identifier: string, secret: string) => Promise<LoginOutcome>;
  logout: () => Promise<void>;
  changePin: (current: string, next: string) => Promise<{ success: boolean; message: string }>;
  verifyPin: (pin: string) => Promise<boolean>;
  permissionGroup: PermissionGroup | null;
  /** Every permission key the core grants the signed-in user. */
  permissions: ReadonlySet<string>;
  isAdmin: boolean;
  canManageStockBatch: boolean;
  canProcessSales: boolean;
  canViewAllActivity: boolean;
  isImpersonating: boolean;
  isInspecting: boolean;
  isCloudLinked: boolean;
  /** Reads the session again (after a sync, a link, a change of group). */
  refresh: () => Promise<void>;
}

export const AuthContext = createContext<AuthState | null>(null);

export function useAuth(): AuthState {
  const state = useContext(AuthContext);
  if (state === null) throw new Error('useAuth must be used within an AuthProvider');
  return state;
}

/** hasPermission for the signed-in user: one key or a list, "any" (default) or "all". */
export function hasGrantedPermission(
  permissions: ReadonlySet<string>,
  keys: string | readonly string[],
  mode: 'any' | 'all' = 'any',
): boolean {
  const list = typeof keys === 'string' ? [keys] : keys;
  return mode === 'all' ? list.every((k) => permissions.has(k)) : list.some((k) => permissions.has(k));
}

export function useHasPermission(keys: string | readonly string[], mode: 'any' | 'all' = 'any'): boolean {
  return hasGrantedPermission(useAuth().permissions, keys, mode);
}
