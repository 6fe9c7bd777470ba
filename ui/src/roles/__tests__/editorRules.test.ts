import { describe, expect, it } from 'vitest';
import type { GrantScope, PermissionGroupRow } from '../api/permissions';
import {
  CANNOT_GRANT_TEXT,
  categoryState,
  changeableKeys,
  lockReason,
  NOT_EDITABLE_TEXT,
  OWN_ACCESS_TEXT,
  seesStockElsewhere,
} from '../components/editorRules';

const group = (id: string, permissions: string[]): PermissionGroupRow => ({
  id, store_id: 's', name: id, based_on_role: 'manager', is_default: 1, permissions,
});
const manager: GrantScope = { unrestricted: false, ownPermissions: ['process_sales', 'manage_staff', 'manage_roles_permissions'], ownGroupId: 'own' };
const owner: GrantScope = { unrestricted: true, ownPermissions: [], ownGroupId: null };

describe('the editor rules', () => {
  it.each([
    ['own group keeps its own access', manager, group('own', ['manage_roles_permissions']), 'manage_roles_permissions', OWN_ACCESS_TEXT],
    ['another group may get it', manager, group('other', ['process_sales']), 'manage_roles_permissions', null],
    ['a key the editor lacks', manager, group('other', ['process_sales']), 'factory_reset', CANNOT_GRANT_TEXT],
    ['a group holding keys the editor lacks', manager, group('admins', ['factory_reset']), 'process_sales', NOT_EDITABLE_TEXT],
    ['an unrestricted editor changes anything', owner, group('admins', ['factory_reset']), 'factory_reset', null],
    ['even the unrestricted keep their own access', { ...owner, ownGroupId: 'own' }, group('own', ['manage_roles_permissions']), 'manage_roles_permissions', OWN_ACCESS_TEXT],
  ])('%s', (_name, scope, g, key, reason) => {
    expect(lockReason(scope, g, key)).toBe(reason);
  });

  it('lets a category act only on the keys the editor may change', () => {
    const keys = ['process_sales', 'factory_reset', 'manage_roles_permissions'];
    expect(changeableKeys(manager, group('own', ['manage_roles_permissions']), keys)).toEqual(['process_sales']);
    expect(changeableKeys(manager, group('admins', ['factory_reset']), keys)).toEqual([]);
    expect(changeableKeys(owner, group('x', []), keys)).toEqual(keys);
  });

  it('shows a category checked, unchecked or in between', () => {
    const keys = ['a', 'b'];
    expect(categoryState(group('g', []), keys)).toBe('unchecked');
    expect(categoryState(group('g', ['a']), keys)).toBe('indeterminate');
    expect(categoryState(group('g', ['b', 'a', 'c']), keys)).toBe('checked');
  });

  it('warns when stock numbers are hidden but a stock screen still shows them', () => {
    expect(seesStockElsewhere(group('g', ['perform_stock_audit']))).toBe(true);
    expect(seesStockElsewhere(group('g', ['perform_stock_audit', 'view_stock_quantities']))).toBe(false);
    expect(seesStockElsewhere(group('g', ['process_sales']))).toBe(false);
  });
});
