// identity.restoreSession, identity.currentUser and settings.getAccess: the
// stored session at start-up, the signed-in user with the core's flags, and
// every permission the core grants them.
import { invoke } from '../../lib/bridge';
import type { PermissionGroup, SessionUser } from '../../shared/session/authContext';

export interface RestoredSession {
  user: SessionUser | null;
  impersonating: boolean;
  /** A saved user but no sign-in in this window: a PIN is asked first. */
  locked: boolean;
}

export interface SessionState {
  user: SessionUser | null;
  isAuthenticated: boolean;
  isImpersonating: boolean;
  isInspecting: boolean;
  isCloudLinked: boolean;
  permissionGroup: PermissionGroup | null;
  isAdmin: boolean;
  canManageStockBatch: boolean;
  canProcessSales: boolean;
  canViewAllActivity: boolean;
}

export interface SettingsTabAccess {
  tab: string;
  allowed: boolean;
}

export interface Access {
  signedIn: boolean;
  permissions: string[];
  isAdmin: boolean;
  inspecting: boolean;
  impersonating: boolean;
  settingsTabs: SettingsTabAccess[];
  resolvedTab?: string;
}

export function restoreSession(): Promise<RestoredSession> {
  return invoke<RestoredSession>('identity.restoreSession');
}

export function getSessionState(): Promise<SessionState> {
  return invoke<SessionState>('identity.currentUser');
}

export function getAccess(tab?: string): Promise<Access> {
  return invoke<Access>('settings.getAccess', tab === undefined ? {} : { tab });
}
