// What the editor may change, drawn from the grant scope the core reports.
// These only decide which checkboxes are enabled and what their hover text
// says; the core applies the same limits to every change it is sent.
import type { GrantScope, PermissionGroupRow } from '../api/permissions';

export const OWN_ACCESS_KEY = 'manage_roles_permissions';

export const OWN_ACCESS_TEXT =
  "You can't remove your own access to Roles & Permissions - ask the store owner or another admin to change this.";
export const CANNOT_GRANT_TEXT = "You can't grant a permission you don't hold yourself - ask the store owner to change this.";
export const NOT_EDITABLE_TEXT =
  "This group already has permissions you don't hold yourself, so you can't change it - ask the store owner to make this change.";

export const STOCK_QUANTITY_KEY = 'view_stock_quantities';
export const STOCK_SCREEN_KEYS = [
  'perform_stock_audit',
  'adjust_stock_counts',
  'receive_purchase_orders',
  'view_stock_adjustment_history',
  'view_reports',
];

export function isGroupEditable(scope: GrantScope, group: PermissionGroupRow): boolean {
  if (scope.unrestricted) return true;
  const own = new Set(scope.ownPermissions);
  return group.permissions.every((k) => own.has(k));
}

export function canGrant(scope: GrantScope, key: string): boolean {
  return scope.unrestricted || scope.ownPermissions.includes(key);
}

function isOwnAccess(scope: GrantScope, group: PermissionGroupRow, key: string): boolean {
  return key === OWN_ACCESS_KEY && group.id === scope.ownGroupId && group.permissions.includes(OWN_ACCESS_KEY);
}

/** Why the checkbox of `key` in `group` is disabled, or null when it is enabled. */
export function lockReason(scope: GrantScope, group: PermissionGroupRow, key: string): string | null {
  if (isOwnAccess(scope, group, key)) return OWN_ACCESS_TEXT;
  if (!isGroupEditable(scope, group)) return NOT_EDITABLE_TEXT;
  if (!canGrant(scope, key)) return CANNOT_GRANT_TEXT;
  return null;
}

/** The keys of a category the editor may change in `group`. */
export function changeableKeys(scope: GrantScope, group: PermissionGroupRow, keys: readonly string[]): string[] {
  if (!isGroupEditable(scope, group)) return [];
  return keys.filter((k) => canGrant(scope, k) && !isOwnAccess(scope, group, k));
}

export type CategoryState = 'checked' | 'unchecked' | 'indeterminate';

export function categoryState(group: PermissionGroupRow, keys: readonly string[]): CategoryState {
  const held = keys.filter((k) => group.permissions.includes(k)).length;
  if (held === 0) return 'unchecked';
  return held === keys.length ? 'checked' : 'indeterminate';
}

/** True when the group hides stock numbers yet can open a screen that shows them. */
export function seesStockElsewhere(group: PermissionGroupRow): boolean {
  return !group.permissions.includes(STOCK_QUANTITY_KEY) && STOCK_SCREEN_KEYS.some((k) => group.permissions.includes(k));
}
