// The roster's core commands: identity.getUsers (rows with every derived
// field and per-row action the screen draws), identity.getDeletedUsers,
// identity.getStaffActivity, identity.exportStaffCsv and the staff changes.
// The core checks each change and the permission; the screen shows its
// answer or its message.
import { useQuery } from '@tanstack/react-query';
import { invoke } from '../../lib/bridge';
import { tableQueryKey } from '../../lib/queryClient';
import type { SessionUser } from '../../shared/session/authContext';

/** A roster row: the user's columns (never the PIN) and what the core derived for the screen. */
export interface StaffRow extends SessionUser {
  is_active: number;
  created_at: string | null;
  permission_group_id: string | null;
  name: string;
  mainAccount: boolean;
  isAdmin: boolean;
  pinBadge: string;
  groupLabel: string;
  editable: boolean;
  editReason: string | null;
  deactivatable: boolean;
  deactivateReason: string | null;
  deletable: boolean;
  deleteReason: string | null;
}

export interface Roster {
  users: StaffRow[];
  summary: { totalStaff: number; activeNow: number; systemRoles: number };
  roles: { value: string; label: string }[];
}

export interface DeletedStaffRow {
  id: string;
  name: string;
  username: string;
  role: string | null;
  deletedAt: string | null;
}

export interface ActivityEntry {
  id: string;
  action: string;
  record_id: string | null;
  created_at: string | null;
  actor_name: string;
  subject_name: string;
}

export interface StaffGroup {
  id: string;
  name: string;
  based_on_role: string;
}

const TABLES = ['users', 'permission_groups'];

/** Whose staff a roster lists: one store's (the active store's when none is named) or every store's. */
export interface RosterScope {
  storeId?: string;
  allStores?: boolean;
}

export function useRoster(scope: RosterScope) {
  return useQuery({
    queryKey: tableQueryKey('identity.getUsers', TABLES, scope),
    queryFn: () => invoke<Roster>('identity.getUsers', { ...scope }),
  });
}

export function useDeletedStaff(scope: RosterScope) {
  return useQuery({
    queryKey: tableQueryKey('identity.getDeletedUsers', TABLES, scope),
    queryFn: () => invoke<{ users: DeletedStaffRow[] }>('identity.getDeletedUsers', { ...scope }).then((a) => a.users),
  });
}

export function useStaffActivity(enabled: boolean) {
  return useQuery({
    queryKey: tableQueryKey('identity.getStaffActivity', ['audit_logs', 'users']),
    queryFn: () => invoke<{ entries: ActivityEntry[] }>('identity.getStaffActivity').then((a) => a.entries),
    enabled,
  });
}

export function useStaffGroups() {
  return useQuery({
    queryKey: tableQueryKey('staff.groups', ['permission_groups']),
    queryFn: () => invoke<{ groups: StaffGroup[] }>('permissions.listGroups').then((a) => a.groups),
  });
}

/** The fields of the add / edit form, as the core's user columns. */
export interface StaffForm {
  first_name: string;
  last_name: string;
  username: string;
  pin: string;
  email: string | null;
  permission_group_id: string;
  store_id?: string;
}

export const createStaff = (data: StaffForm) => invoke<{ id: string }>('identity.createUser', { data });
export const updateStaff = (id: string, data: Partial<StaffForm>) =>
  invoke<{ success: boolean; pinChanged: boolean }>('identity.updateUser', { id, data });
export const setStaffActive = (id: string, active: boolean) => invoke('identity.setUserActive', { id, active });
export const deleteStaff = (id: string) => invoke('identity.deleteUser', { id });
export const restoreStaff = (id: string) => invoke('identity.restoreUser', { id });
export const exportStaffCsv = (scope: RosterScope) => invoke<{ fileName: string; csv: string }>('identity.exportStaffCsv', { ...scope });

/**
 * The rows matching `term` by first name, last name and username, best
 * first, as the core's fuzzy matcher ranks them; every row for a blank term.
 */
export async function searchStaff<T extends { id: string }>(term: string, rows: readonly T[], fields: readonly string[]): Promise<T[]> {
  if (term.trim() === '') return [...rows];
  const answer = await invoke<{ results: T[] }>('pos.genericFuzzySearch', { term, items: rows, fields });
  return answer.results;
}
