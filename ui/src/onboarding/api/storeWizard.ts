// settings.storeWizardState and settings.finishStoreWizard: whether the
// first-run store wizard opens, what it starts from, and its finish.
import { useQuery } from '@tanstack/react-query';
import { invoke } from '../../lib/bridge';
import { tableQueryKey } from '../../lib/queryClient';
import type { Option } from './types';

export interface StoreWizardState {
  show: boolean;
  businessTypes: Option[];
  profile: {
    store_type: string;
    name: string;
    location: string;
    address: string;
    phone: string;
    show_retail_suggestions: boolean;
  };
}

export interface StoreWizardFields {
  storeType: string;
  name: string;
  location: string;
  address: string;
  phone: string;
  showRetailSuggestions: boolean;
}

export const storeWizardStateKey = tableQueryKey('settings.storeWizardState', ['stores', 'users', 'products', 'sales']);

export function useStoreWizardState(enabled: boolean) {
  return useQuery({
    queryKey: storeWizardStateKey,
    queryFn: () => invoke<StoreWizardState>('settings.storeWizardState'),
    enabled,
    meta: { silent: true },
  });
}

export function finishStoreWizard(
  fields: StoreWizardFields,
): Promise<{ status: 'done'; message: string } | { status: 'invalid'; errors: Record<string, string> }> {
  return invoke('settings.finishStoreWizard', { ...fields });
}
