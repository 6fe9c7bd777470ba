// How the editor draws the core's answer. Which cell may change, why a cell
// is locked and whether a group still sees stock numbers elsewhere all come
// with each group (`cells`, `stockWarning`), so the page never decides them
// again; what is left here is how a category's checkbox sums up its rows.
import type { PermissionGroupRow } from '../api/permissions';

/** Why the checkbox of `key` in `group` is disabled, or null when it is enabled. */
export function lockReason(group: PermissionGroupRow, key: string): string | null {
  const cell = group.cells[key];
  if (cell === undefined) return null;
  return cell.editable ? null : cell.lockReason;
}

/** The keys of a category the editor may change in `group`. */
export function changeableKeys(group: PermissionGroupRow, keys: readonly string[]): string[] {
  return keys.filter((k) => group.cells[k]?.editable === true);
}

export type CategoryState = 'checked' | 'unchecked' | 'indeterminate';

export function categoryState(group: PermissionGroupRow, keys: readonly string[]): CategoryState {
  const held = keys.filter((k) => group.permissions.includes(k)).length;
  if (held === 0) return 'unchecked';
  return held === keys.length ? 'checked' : 'indeterminate';
}
