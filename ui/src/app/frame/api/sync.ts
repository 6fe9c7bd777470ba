// The shell's view of sync: how many local changes wait for the cloud, and a
// run the user asks for ("Sync now"). The core decides whether a run may
// start and words every refusal; the page only shows the answer.
import { useQuery } from '@tanstack/react-query';
import { invoke } from '../../../lib/bridge';
import { tableQueryKey } from '../../../lib/queryClient';

export interface SyncResult {
  success: boolean;
  pushed: number;
  pulled: number;
  error?: string;
  notices: string[];
  updatedTables: string[];
}

export const pendingCountKey = () => tableQueryKey('sync.pendingCount', ['_sync_queue']);

export function usePendingCount(enabled: boolean) {
  return useQuery({
    queryKey: pendingCountKey(),
    queryFn: () => invoke<{ pending: number }>('sync.getPendingCount'),
    enabled,
    meta: { silent: true },
  });
}

export function syncNow(): Promise<SyncResult> {
  return invoke<SyncResult>('sync.sync', { manual: true });
}
