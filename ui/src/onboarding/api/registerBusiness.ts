// identity.registerBusiness: a new cloud account and its store, then this
// device set up as the cloud holds it (or the wipe dialog first).
import { invoke } from '../../lib/bridge';
import type { FirstAdminFields, SetupAnswer } from './types';

export interface CloudAccountFields {
  email: string;
  phone: string;
  password: string;
  confirmPassword: string;
}

export function registerBusiness(fields: FirstAdminFields & CloudAccountFields): Promise<SetupAnswer> {
  return invoke<SetupAnswer>('identity.registerBusiness', { ...fields });
}
