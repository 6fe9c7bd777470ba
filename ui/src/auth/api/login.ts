// identity.login and identity.logout.
import { invoke } from '../../lib/bridge';
import type { SessionUser } from '../../shared/session/authContext';

export interface LoginAnswer {
  signedIn: boolean;
  user: SessionUser | null;
  inspection: boolean;
}

/** Rejects with the core's error for a locked identifier or an ambiguous match. */
export function login(identifier: string, secret: string): Promise<LoginAnswer> {
  return invoke<LoginAnswer>('identity.login', { identifier, secret });
}

export function logout(): Promise<void> {
  return invoke<unknown>('identity.logout').then(() => undefined);
}
