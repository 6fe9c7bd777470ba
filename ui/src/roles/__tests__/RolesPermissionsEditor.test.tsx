import { act, screen, waitFor, within } from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import { describe, expect, it } from 'vitest';
import { ADA, CATALOG, installFakeCore, OWNER, ROLE_PERMISSIONS, type FakeGroup } from '../../test/fakeCore';
import { renderRoute } from '../../test/renderRoute';

const notices = () => within(screen.getByRole('region', { name: 'Notifications' }));

function groups(): FakeGroup[] {
  return [
    { id: 'g-admin', store_id: 'store-a', name: 'Admin', based_on_role: 'admin', is_default: 1, permissions: [...ROLE_PERMISSIONS.admin!] },
    { id: 'g-manager', store_id: 'store-a', name: 'Manager', based_on_role: 'manager', is_default: 1,
      permissions: ['process_sales', 'manage_products', 'manage_staff', 'manage_roles_permissions', 'manage_store_settings', 'perform_stock_audit'] },
    { id: 'g-sup', store_id: 'store-a', name: 'Supervisor', based_on_role: 'sales_staff', is_default: 0, permissions: ['process_sales', 'perform_stock_audit'] },
  ];
}

const inventoryKeys = CATALOG.permissions.filter((p) => p.category === 'Inventory & Stock').map((p) => p.key);

/** The editor, signed in as the owner, once its columns are drawn. */
async function openEditor(list: FakeGroup[] = groups()) {
  const core = installFakeCore({ signedIn: OWNER.id, groups: list });
  const user = userEvent.setup();
  renderRoute('/settings/roles');
  await screen.findAllByRole('columnheader');
  return { core, user };
}

const box = (label: string, group: string) => screen.getByRole('checkbox', { name: `${label} for ${group}` }) as HTMLInputElement;

describe('Roles & Permissions', () => {
  it('is refused to users without the permission', async () => {
    installFakeCore({ signedIn: ADA.id, groups: [] });
    renderRoute('/settings/roles');
    expect(await screen.findByText("You don't have permission to manage roles & permissions.")).toBeTruthy();
  });

  it('draws one column per group and one row per permission, by category', async () => {
    installFakeCore({ signedIn: OWNER.id, groups: groups() });
    renderRoute('/settings/roles');
    await screen.findByRole('heading', { level: 1, name: 'Roles & Permissions' });
    const heads = (await screen.findAllByRole('columnheader')).map((h) => h.textContent?.replace(/[^\w &]/g, '').trim());
    expect(heads).toEqual(['Permission', 'Admin', 'Manager', 'Supervisor']);
    expect(screen.getByRole('button', { name: `Inventory & Stock (${inventoryKeys.length})` })).toBeTruthy();
    expect(screen.getByText('Coming soon')).toBeTruthy();
    expect(screen.getByRole('button', { name: 'About View Stock Quantities' })).toBeTruthy();
    // Default groups revert; custom groups rename and delete.
    expect(screen.getByRole('button', { name: 'Revert Manager to default' })).toBeTruthy();
    expect(screen.queryByRole('button', { name: 'Delete Manager' })).toBeNull();
    expect(screen.getByRole('button', { name: 'Delete Supervisor' })).toBeTruthy();
    // Manager and Supervisor hide stock numbers but can still count: both warned, Admin not.
    expect(screen.getAllByLabelText('Stock quantities still shown elsewhere')).toHaveLength(2);
  });

  it('toggles one permission, and a whole category from its checkbox', async () => {
    const { core, user } = await openEditor();
    await user.click(box('View Reports & Analytics', 'Supervisor'));
    await waitFor(() => expect(box('View Reports & Analytics', 'Supervisor').checked).toBe(true));
    expect(core.calls('permissions.toggle')).toEqual([{ groupId: 'g-sup', key: 'view_reports', on: true }]);

    const category = box('Inventory & Stock', 'Supervisor');
    expect(category.indeterminate).toBe(true);
    await user.click(category);
    await waitFor(() => expect(box('Inventory & Stock', 'Supervisor').checked).toBe(true));
    expect(core.calls('permissions.toggleMany')).toEqual([
      { groupId: 'g-sup', keys: inventoryKeys, on: true },
    ]);
    await user.click(box('Inventory & Stock', 'Supervisor'));
    await waitFor(() => expect(box('Inventory & Stock', 'Supervisor').checked).toBe(false));
  });

  it('locks what a manager may not change', async () => {
    // A manager with the editor permission, but not unrestricted.
    const list = groups();
    const core = installFakeCore({ signedIn: ADA.id, groups: list });
    core.state.users = core.state.users.map((u) => (u.id === ADA.id ? { ...u, role: 'manager' } : u));
    const user = userEvent.setup();
    renderRoute('/settings/roles');
    await screen.findAllByRole('columnheader');
    expect(box('Manage Roles & Permission Groups', 'Manager').disabled).toBe(true);
    expect(box('Factory Reset Device', 'Supervisor').disabled).toBe(true);
    expect(box('Process Sales', 'Admin').disabled).toBe(true);
    expect(box('Process Sales', 'Supervisor').disabled).toBe(false);

    await user.hover(box('Factory Reset Device', 'Supervisor').parentElement!);
    expect(await screen.findByText("You can't grant a permission you don't hold yourself - ask the store owner to change this.", {}, { timeout: 2500 })).toBeTruthy();
  });

  it('creates, renames and deletes groups, showing a refusal', async () => {
    const { core, user } = await openEditor();

    await user.click(screen.getByRole('button', { name: 'New Group' }));
    let dialog = screen.getByRole('dialog', { name: 'New Group' });
    expect((within(dialog).getByLabelText('Base privilege tier') as HTMLSelectElement).value).toBe('manager');
    await user.type(within(dialog).getByLabelText('Group name'), 'Night Shift');
    await user.selectOptions(within(dialog).getByLabelText('Base privilege tier'), 'auditor');
    await user.click(within(dialog).getByRole('button', { name: 'Create' }));
    expect(await screen.findByRole('columnheader', { name: /Night Shift/ })).toBeTruthy();
    expect(core.calls('permissions.createGroup')).toEqual([{ name: 'Night Shift', basedOnRole: 'auditor' }]);
    // Seeded from its tier: the auditor's keys are ticked in the new column.
    for (const key of ROLE_PERMISSIONS.auditor!) {
      const label = CATALOG.permissions.find((p) => p.key === key)!.label;
      expect(box(label, 'Night Shift').checked, key).toBe(true);
    }

    await user.click(screen.getByRole('button', { name: 'Rename Supervisor' }));
    dialog = screen.getByRole('dialog', { name: 'Rename group' });
    await user.clear(within(dialog).getByLabelText('Group name'));
    await user.type(within(dialog).getByLabelText('Group name'), 'Shift Lead');
    await user.click(within(dialog).getByRole('button', { name: 'Save' }));
    expect(await screen.findByRole('columnheader', { name: /Shift Lead/ })).toBeTruthy();

    core.override('permissions.deleteGroup', () => {
      throw Object.assign(new Error('Cannot delete a group with staff assigned - reassign them first.'), { code: 'conflict' });
    });
    await user.click(screen.getByRole('button', { name: 'Delete Shift Lead' }));
    const confirm = screen.getByRole('alertdialog', { name: 'Delete group?' });
    expect(within(confirm).getByText('"Shift Lead" will be removed. Staff assigned to it must be reassigned first.')).toBeTruthy();
    await user.click(within(confirm).getByRole('button', { name: 'Delete' }));
    expect(await notices().findByText('Cannot delete a group with staff assigned - reassign them first.')).toBeTruthy();
  });

  // Tab used to leave these dialogs into the dimmed page and closing them dropped focus to <body>.
  it.each([
    { opener: 'New Group', choose: 'Base privilege tier', option: 'auditor', call: 'permissions.createGroup', args: { name: 'Night Shift', basedOnRole: 'auditor' } },
    { opener: 'Copy Group', choose: 'Copy permissions from', option: 'g-sup', call: 'permissions.copyGroup', args: { sourceId: 'g-sup', name: 'Night Shift' } },
  ])('$opener opens on the name, submits with Enter and gives focus back', async ({ opener, choose, option, call, args }) => {
    const { core, user } = await openEditor();
    const button = screen.getByRole('button', { name: opener });
    button.focus();
    await user.keyboard('{Enter}');
    let dialog = screen.getByRole('dialog', { name: opener });
    expect(document.activeElement).toBe(within(dialog).getByLabelText('Group name'));
    await user.keyboard('{Escape}');
    expect(screen.queryByRole('dialog')).toBeNull();
    expect(document.activeElement).toBe(button);

    await user.keyboard('{Enter}');
    dialog = screen.getByRole('dialog', { name: opener });
    await user.selectOptions(within(dialog).getByLabelText(choose), option);
    await user.type(within(dialog).getByLabelText('Group name'), 'Night Shift{Enter}');
    expect(await screen.findByRole('columnheader', { name: /Night Shift/ })).toBeTruthy();
    expect(core.calls(call)).toEqual([args]);
    expect(screen.queryByRole('dialog')).toBeNull();
    expect(document.activeElement).toBe(screen.getByRole('button', { name: opener }));
  });

  it('reverts a default group after asking', async () => {
    const list = groups();
    list[1]!.permissions = ['process_sales'];
    const core = installFakeCore({ signedIn: OWNER.id, groups: list });
    const user = userEvent.setup();
    renderRoute('/settings/roles');
    await screen.findAllByRole('columnheader');
    await user.click(screen.getByRole('button', { name: 'Revert Manager to default' }));
    const confirm = screen.getByRole('alertdialog', { name: 'Revert to default?' });
    expect(within(confirm).getByText("This restores Manager's original permission set. Any custom changes will be lost.")).toBeTruthy();
    await user.click(within(confirm).getByRole('button', { name: 'Revert' }));
    await waitFor(() => expect(box('Manage Products & Categories', 'Manager').checked).toBe(true));
    expect(core.calls('permissions.revertToDefault')).toEqual([{ id: 'g-manager' }]);
  });

  // An empty name did nothing silently and "Manager" beside the built-in group was accepted.
  it.each([
    ['', 'Enter a name for the group.'],
    ['   ', 'Enter a name for the group.'],
    ['manager', 'A group named "Manager" already exists. Choose another name.'],
  ])('shows the core’s refusal of the name %j beside the field and keeps the dialog open', async (typed, message) => {
    const { core, user } = await openEditor();
    await user.click(screen.getByRole('button', { name: 'New Group' }));
    const dialog = screen.getByRole('dialog', { name: 'New Group' });
    const input = within(dialog).getByLabelText('Group name');
    if (typed !== '') await user.type(input, typed);
    await user.click(within(dialog).getByRole('button', { name: 'Create' }));
    expect(await within(dialog).findByText(message)).toBeTruthy();
    expect(input.getAttribute('aria-invalid')).toBe('true');
    expect(input.getAttribute('aria-describedby')).toBe('roles-name-error');
    expect(notices().queryByText(message)).toBeNull();
    expect(core.calls('permissions.createGroup')).toHaveLength(1);
    expect(screen.getAllByRole('columnheader')).toHaveLength(4); // Permission and the three groups
  });

  // A tick saved with no feedback.
  it('confirms a saved tick', async () => {
    const { user } = await openEditor();
    const label = CATALOG.permissions.find((p) => p.key === 'apply_discounts')!.label;
    await user.click(box(label, 'Supervisor'));
    await waitFor(() => expect(screen.getByText(`Saved: ${label} granted to Supervisor.`)).toBeTruthy());
    await user.click(box(label, 'Supervisor'));
    await waitFor(() => expect(screen.getByText(`Saved: ${label} taken from Supervisor.`)).toBeTruthy());
  });
});

describe('the Roles table by keyboard', () => {
  // The table had one Tab stop per control (297 with the full catalogue).
  it('is one Tab stop; the arrow keys move between its controls', async () => {
    const { user } = await openEditor();
    screen.getByRole('button', { name: 'Copy Group' }).focus();
    await user.tab();
    const table = screen.getByRole('table');
    const first = document.activeElement as HTMLElement;
    expect(table.contains(first)).toBe(true);
    expect(first).toBe(screen.getByRole('button', { name: 'Revert Admin to default' }));
    await user.tab();
    expect(table.contains(document.activeElement)).toBe(false);
    await user.tab({ shift: true });
    expect(document.activeElement).toBe(first);

    await user.keyboard('{ArrowRight}');
    expect(document.activeElement).toBe(screen.getByRole('button', { name: 'Revert Manager to default' }));
    await user.keyboard('{ArrowDown}');
    expect(document.activeElement).toBe(screen.getByRole('checkbox', { name: 'Sales & POS for Manager' }));
    await user.keyboard('{ArrowDown}');
    expect(document.activeElement).toBe(screen.getByRole('checkbox', { name: `${CATALOG.permissions.find((p) => p.category === 'Sales & POS')!.label} for Manager` }));
    await user.keyboard('{Control>}{Home}{/Control}');
    expect(document.activeElement).toBe(first);
    // Whatever was focused last is where Tab comes back to.
    await user.keyboard('{ArrowDown}');
    const kept = document.activeElement;
    await user.tab();
    await user.tab({ shift: true });
    expect(document.activeElement).toBe(kept);
    expect(table.querySelectorAll('[tabindex="0"]')).toHaveLength(1);
  });

  // The boxes were disabled while a tick saved, which dropped focus to <body>.
  it('keeps focus on a ticked box while it saves and ignores a second tick meanwhile', async () => {
    const { core, user } = await openEditor();
    let release: () => void = () => {};
    core.override('permissions.toggle', (args) => new Promise((resolve) => (release = () => resolve(core.answer('permissions.toggle', args)))));
    const target = box('View Reports & Analytics', 'Supervisor');
    target.focus();
    await user.keyboard(' ');
    expect(target.getAttribute('aria-busy')).toBe('true');
    expect(target.disabled).toBe(false);
    await user.keyboard(' ');
    expect(document.activeElement).toBe(target);
    await act(async () => release());
    await waitFor(() => expect(box('View Reports & Analytics', 'Supervisor').checked).toBe(true));
    expect(core.calls('permissions.toggle')).toEqual([{ groupId: 'g-sup', key: 'view_reports', on: true }]);
    expect(document.activeElement).toBe(box('View Reports & Analytics', 'Supervisor'));
  });

  // Deleting a group took its Delete button, the dialog's opener, away: focus fell to <body>.
  it('gives focus to the nearest remaining control after a delete took the opener away', async () => {
    const { user } = await openEditor();
    await user.click(screen.getByRole('button', { name: 'Delete Supervisor' }));
    await user.click(within(screen.getByRole('alertdialog')).getByRole('button', { name: 'Delete' }));
    await waitFor(() => expect(screen.queryByRole('button', { name: 'Delete Supervisor' })).toBeNull());
    await waitFor(() => expect(document.activeElement).not.toBe(document.body));
    expect(screen.getByRole('table').contains(document.activeElement)).toBe(true);
  });
});
