// identity.startOffline: the store and its first administrator on this
// device alone; the core signs the administrator in.
import { invoke } from '../../lib/bridge';
import type { FirstAdminFields, SetupAnswer } from './types';

export function startOffline(fields: FirstAdminFields): Promise<SetupAnswer> {
  return invoke<SetupAnswer>('identity.startOffline', { ...fields });
}
