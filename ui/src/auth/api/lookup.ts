// identity.hasLocalUser and identity.lockoutStatus: what the sign-in forms
// ask while the user types or waits.
import { invoke } from '../../lib/bridge';

export interface LocalUserAnswer {
  exists: boolean;
  isCompleteEmail: boolean;
}

export function hasLocalUser(identifier: string): Promise<LocalUserAnswer> {
  return invoke<LocalUserAnswer>('identity.hasLocalUser', { identifier });
}

export interface LockoutAnswer {
  locked: boolean;
  remainingMs: number;
  /** "30s", "2m", ... while locked. */
  remaining: string | null;
}

export function lockoutStatus(identifier: string): Promise<LockoutAnswer> {
  return invoke<LockoutAnswer>('identity.lockoutStatus', { identifier });
}
