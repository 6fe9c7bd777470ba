// identity.cloudRestore: links the cloud account and reads its stores.
import { invoke } from '../../lib/bridge';
import type { SetupAnswer } from './types';

export function cloudRestore(email: string, password: string): Promise<SetupAnswer> {
  return invoke<SetupAnswer>('identity.cloudRestore', { email, password });
}
