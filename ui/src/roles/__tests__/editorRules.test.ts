import { describe, expect, it } from 'vitest';
import type { PermissionGroupRow } from '../api/permissions';
import { categoryState, changeableKeys, lockReason } from '../components/editorRules';

const LOCKED = "You can't grant a permission you don't hold yourself - ask the store owner to change this.";

// A group as the core answers it: its keys, and per key whether the editor may change it.
const group = (permissions: string[], locked: Record<string, string> = {}, keys = ['a', 'b', 'c']): PermissionGroupRow => ({
  id: 'g', store_id: 's', name: 'g', based_on_role: 'manager', is_default: 1, permissions, stockWarning: false,
  cells: Object.fromEntries(keys.map((k) => [k, { editable: !(k in locked), lockReason: locked[k] ?? null }])),
});

describe('the editor rules', () => {
  it('takes each cell\'s lock and reason from the core', () => {
    const g = group(['a'], { b: LOCKED });
    expect(lockReason(g, 'a')).toBeNull();
    expect(lockReason(g, 'b')).toBe(LOCKED);
    // A key the answer does not list is not the editor's to lock.
    expect(lockReason(g, 'z')).toBeNull();
  });

  it('lets a category act only on the cells the core marks editable', () => {
    expect(changeableKeys(group([], { b: LOCKED }), ['a', 'b', 'c'])).toEqual(['a', 'c']);
    expect(changeableKeys(group([], { a: LOCKED, b: LOCKED, c: LOCKED }), ['a', 'b', 'c'])).toEqual([]);
    expect(changeableKeys(group([]), ['a', 'z'])).toEqual(['a']);
  });

  it('shows a category checked, unchecked or in between', () => {
    const keys = ['a', 'b'];
    expect(categoryState(group([]), keys)).toBe('unchecked');
    expect(categoryState(group(['a']), keys)).toBe('indeterminate');
    expect(categoryState(group(['b', 'a', 'c']), keys)).toBe('checked');
  });
});
