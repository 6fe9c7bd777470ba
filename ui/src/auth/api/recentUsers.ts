// identity.forgetRecentUser: drops a quick-login tile from this device.
import { invoke } from '../../lib/bridge';
import type { RecentUser } from './signInStatus';

export function forgetRecentUser(username: string): Promise<RecentUser[]> {
  return invoke<{ users: RecentUser[] }>('identity.forgetRecentUser', { username }).then((a) => a.users);
}
