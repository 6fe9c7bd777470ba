// identity.signInStatus: how many active users the device holds and the
// recent users behind the lock screen's tiles.
import { useQuery } from '@tanstack/react-query';
import { invoke } from '../../lib/bridge';
import { tableQueryKey } from '../../lib/queryClient';

export interface RecentUser {
  id: string;
  first_name: string | null;
  last_name: string | null;
  username: string;
  role: string | null;
  last_login?: string;
}

export interface SignInStatus {
  activeUserCount: number;
  recentUsers: RecentUser[];
}

export const signInStatusKey = tableQueryKey('identity.signInStatus', ['users']);

export async function getSignInStatus(): Promise<SignInStatus> {
  try {
    const status = await invoke<SignInStatus>('identity.signInStatus');
    return {
      activeUserCount: typeof status.activeUserCount === 'number' ? status.activeUserCount : 0,
      recentUsers: Array.isArray(status.recentUsers) ? status.recentUsers : [],
    };
  } catch (reason) {
    // The page still offers what it can: no users known, no tiles.
    console.error('Device auth status check failed', reason);
    return { activeUserCount: 0, recentUsers: [] };
  }
}

export function useSignInStatus() {
  return useQuery({ queryKey: signInStatusKey, queryFn: getSignInStatus, meta: { silent: true } });
}
