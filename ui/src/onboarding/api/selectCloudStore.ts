// identity.selectCloudStore: the store of the select-store step.
import { invoke } from '../../lib/bridge';
import type { SetupAnswer } from './types';

export function selectCloudStore(storeId: string): Promise<SetupAnswer> {
  return invoke<SetupAnswer>('identity.selectCloudStore', { storeId });
}
