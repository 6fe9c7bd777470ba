// settings.getAccess: which settings tabs the signed-in user may open, and
// the tab a requested address opens (aliases and fallbacks applied).
import { keepPreviousData, useQuery } from '@tanstack/react-query';
import { invoke } from '../../lib/bridge';
import { tableQueryKey } from '../../lib/queryClient';

export interface SettingsAccess {
  signedIn: boolean;
  permissions: string[];
  isAdmin: boolean;
  /** An unrestricted role (store owner, super administrator): the owner's own controls show. */
  owner: boolean;
  inspecting: boolean;
  impersonating: boolean;
  settingsTabs: { tab: string; allowed: boolean }[];
  resolvedTab?: string;
}

export function useSettingsAccess(userId: string | null, tab: string) {
  return useQuery({
    queryKey: tableQueryKey('settings.access', ['users', 'permission_groups'], { userId, tab }),
    queryFn: () => invoke<SettingsAccess>('settings.getAccess', { tab }),
    // While the next tab's answer is on its way the navigation keeps the
    // last one, so it is never emptied and re-drawn under the user's focus.
    placeholderData: keepPreviousData,
  });
}
