// The answers of the first-run commands, as the core gives them.
import type { SessionUser } from '../../shared/session/authContext';

export interface Option {
  value: string;
  label: string;
}

export type SetupAnswer =
  | { status: 'invalid'; errors: Record<string, string> }
  | { status: 'confirmWipe'; wording: 'newAccount' | 'storeSwitch'; storeName: string; unfinishedCount: boolean }
  | { status: 'selectStore'; stores: Array<{ id: string; name: string }> }
  /** On this build `available` is false and `message` says why. */
  | { status: 'sync'; storeId: string; available: boolean; message: string }
  | { status: 'done'; message: string; user: SessionUser };

/** The administrator part of the Setup cards. */
export interface FirstAdminFields {
  storeName: string;
  storeType: string;
  firstName: string;
  lastName: string;
  username: string;
  pin: string;
}
