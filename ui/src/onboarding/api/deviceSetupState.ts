// identity.deviceSetupState: whether the device holds a store or staff, its
// stores and the store types the Setup cards offer.
import { useQuery } from '@tanstack/react-query';
import { invoke } from '../../lib/bridge';
import { tableQueryKey } from '../../lib/queryClient';
import type { Option } from './types';

export interface DeviceSetupState {
  hasStore: boolean;
  hasUsers: boolean;
  isCloudLinked: boolean;
  localStores: Array<{ id: string; name: string }>;
  storeTypes: Option[];
}

export const deviceSetupStateKey = tableQueryKey('identity.deviceSetupState', ['stores', 'users']);

export function getDeviceSetupState(): Promise<DeviceSetupState> {
  return invoke<DeviceSetupState>('identity.deviceSetupState');
}

export function useDeviceSetupState() {
  return useQuery({ queryKey: deviceSetupStateKey, queryFn: getDeviceSetupState });
}
