// The permission catalogue and the store's groups: permissions.catalog,
// permissions.listGroups (each group with its cells as the signed-in editor
// may change them) and the group changes (toggle, toggleMany, createGroup,
// copyGroup, revertToDefault, renameGroup, deleteGroup). The core checks
// every change against the editor's scope.
import { useQuery } from '@tanstack/react-query';
import { invoke } from '../../lib/bridge';
import { tableQueryKey } from '../../lib/queryClient';

export interface CatalogEntry {
  key: string;
  label: string;
  category: string;
  description?: string;
  enforced: boolean;
}

export interface Catalog {
  version: number;
  permissions: CatalogEntry[];
  categories: string[];
  defaults: Record<string, string[]>;
  /** The built-in roles a group can be based on. */
  roles: { value: string; label: string }[];
}

export interface PermissionGroupRow {
  id: string;
  store_id: string | null;
  name: string;
  based_on_role: string;
  is_default: number;
  permissions: string[];
  /** Every catalogue key: whether the signed-in editor may change it here, and why not. */
  cells: Record<string, { editable: boolean; lockReason: string | null }>;
  /** Stock numbers are hidden, yet a screen the group opens still shows them. */
  stockWarning: boolean;
}

export const groupsKey = tableQueryKey('permissions.groups', ['permission_groups', 'users']);

export function useCatalog() {
  return useQuery({ queryKey: ['permissions.catalog'], queryFn: () => invoke<Catalog>('permissions.catalog'), staleTime: Infinity });
}

// The cells depend on who is signed in, so each user has their own entry.
export function useGroups(userId: string | null) {
  return useQuery({
    queryKey: [...groupsKey, { userId }],
    queryFn: () => invoke<{ groups: PermissionGroupRow[] }>('permissions.listGroups').then((a) => a.groups),
  });
}

export const toggle = (groupId: string, key: string, on: boolean) => invoke('permissions.toggle', { groupId, key, on });
export const toggleMany = (groupId: string, keys: string[], on: boolean) =>
  invoke('permissions.toggleMany', { groupId, keys, on });
export const createGroup = (name: string, basedOnRole: string) =>
  invoke<{ id: string | null }>('permissions.createGroup', { name, basedOnRole });
export const copyGroup = (sourceId: string, name: string) => invoke<{ id: string | null }>('permissions.copyGroup', { sourceId, name });
export const revertToDefault = (id: string) => invoke('permissions.revertToDefault', { id });
export const renameGroup = (id: string, name: string) => invoke('permissions.renameGroup', { id, name });
export const deleteGroup = (id: string) => invoke('permissions.deleteGroup', { id });
