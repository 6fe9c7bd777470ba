// identity.confirmWipe and identity.keepCurrentStore: the wipe dialog's two
// answers.
import { invoke } from '../../lib/bridge';
import type { SetupAnswer } from './types';

export function confirmWipe(): Promise<SetupAnswer> {
  return invoke<SetupAnswer>('identity.confirmWipe');
}

export function keepCurrentStore(): Promise<void> {
  return invoke<unknown>('identity.keepCurrentStore').then(() => undefined);
}
