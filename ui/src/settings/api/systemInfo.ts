// settings.getSystemInfo: the version, build and device facts of the System tab.
import { useQuery } from '@tanstack/react-query';
import { invoke } from '../../lib/bridge';

export interface SystemInfo {
  productName: string;
  version: string;
  build: string;
  deviceLabel: string;
  deviceId: string;
}

export function useSystemInfo() {
  return useQuery({ queryKey: ['settings.systemInfo'], queryFn: () => invoke<SystemInfo>('settings.getSystemInfo') });
}
