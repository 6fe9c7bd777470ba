import { screen, waitFor, within } from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import { describe, expect, it } from 'vitest';
import { defaultStore, installFakeCore, OWNER } from '../../test/fakeCore';
import { renderRoute } from '../../test/renderRoute';
import type { StaffRow } from '../api/staff';

const notices = () => within(screen.getByRole('region', { name: 'Notifications' }));

function row(id: string, name: string, active: boolean): StaffRow {
  const [first_name, last_name] = name.split(' ');
  return {
    id, first_name, last_name, username: first_name!.toLowerCase(), email: null, role: 'sales_staff', store_id: 'store-a',
    is_active: active ? 1 : 0, created_at: '2026-01-05T10:00:00.000Z', permission_group_id: 'g1', name, mainAccount: false,
    isAdmin: false, pinBadge: 'PIN set', groupLabel: 'Sales Staff', editable: true, editReason: null, deactivatable: true,
    deactivateReason: null, deletable: true, deleteReason: null,
  };
}

/** The roster over a core whose staff commands answer from `rows`. */
async function openRoster(rows: StaffRow[], stores = [defaultStore()]) {
  const core = installFakeCore({ signedIn: OWNER.id, stores });
  let live = rows.map((r) => ({ ...r }));
  let deleted: typeof live = [];
  core.override('identity.getUsers', () => ({
    users: live,
    summary: { totalStaff: live.length, activeNow: live.filter((r) => r.is_active).length, systemRoles: 5 },
    roles: [{ value: 'sales_staff', label: 'Sales Staff / Cashier' }],
  }));
  core.override('identity.getDeletedUsers', () => ({ users: deleted.map((r) => ({ ...r, deletedAt: '2026-01-06T10:00:00.000Z' })) }));
  core.override('identity.deleteUser', (args) => {
    deleted = live.filter((r) => r.id === args.id);
    live = live.filter((r) => r.id !== args.id);
    return { success: true };
  });
  core.override('identity.restoreUser', (args) => {
    // As the core: a recovered account comes back inactive.
    live = [...live, ...deleted.filter((r) => r.id === args.id).map((r) => ({ ...r, is_active: 0 }))];
    deleted = deleted.filter((r) => r.id !== args.id);
    return { success: true };
  });
  core.override('identity.setUserActive', (args) => {
    live = live.map((r) => (r.id === args.id ? { ...r, is_active: args.active ? 1 : 0 } : r));
    return { success: true };
  });
  const user = userEvent.setup();
  renderRoute('/settings/staff');
  await screen.findByText(rows[0]?.name ?? 'No staff members match your filters.');
  return { core, user };
}

describe('the staff roster', () => {
  it.each([
    ['an active account comes back active', true, ['identity.restoreUser', 'identity.setUserActive'], 'Active'],
    ['an inactive account stays inactive', false, ['identity.restoreUser'], 'Inactive'],
  ])('undoes a deletion as it was: %s', async (_name, active, sent, status) => {
    const { core, user } = await openRoster([row('u1', 'Bisi Ola', active)]);
    await user.click(screen.getByRole('button', { name: 'Delete Bisi Ola' }));
    await user.click(within(screen.getByRole('alertdialog', { name: 'Delete Staff Account' })).getByRole('button', { name: 'Delete' }));
    await screen.findByText('Staff account "Bisi Ola" deleted. Past records remain preserved.');
    await waitFor(() => expect(screen.queryByRole('table')).toBeNull());

    await user.click(screen.getByRole('button', { name: 'Undo' }));
    await notices().findByText('Staff account "Bisi Ola" recovered.');
    const rowOf = await screen.findByRole('row', { name: /Bisi Ola/ });
    expect(within(rowOf).getByText(status, { exact: true })).toBeTruthy();
    const order = [...core.calls('identity.restoreUser').map(() => 'identity.restoreUser'), ...core.calls('identity.setUserActive').map(() => 'identity.setUserActive')];
    expect(order).toEqual(sent);
  });

  it('keeps a row action the core refuses disabled, with the core\'s reason', async () => {
    await openRoster([{ ...row('u1', 'Zed Admin', true), deletable: false, deleteReason: 'Default admin cannot be deleted' }]);
    const button = screen.getByRole('button', { name: 'Delete Zed Admin' }) as HTMLButtonElement;
    expect(button.disabled).toBe(true);
    expect(button.title).toBe('Default admin cannot be deleted');
  });

  it('shows a refusal beside its field and one without a field in the dialog, keeping what was typed', async () => {
    const { core, user } = await openRoster([]);
    let answer: Error = Object.assign(new Error('PIN must be at least 4 digits'), { code: 'invalid_argument', field: 'pin' });
    core.override('identity.createUser', () => {
      throw answer;
    });
    await user.click(screen.getByRole('button', { name: 'Add Staff' }));
    const dialog = screen.getByRole('dialog', { name: 'Add New Staff Member' });
    await user.type(within(dialog).getByLabelText('First Name *'), 'Bisi');
    await user.type(within(dialog).getByLabelText('Login PIN *'), '12ab');
    // Only digits reach the field.
    expect((within(dialog).getByLabelText('Login PIN *') as HTMLInputElement).value).toBe('12');
    await user.click(within(dialog).getByRole('button', { name: 'Add Staff Member' }));
    const pin = within(dialog).getByLabelText('Login PIN *');
    await waitFor(() => expect(pin.getAttribute('aria-invalid')).toBe('true'));
    expect(within(dialog).getByText('PIN must be at least 4 digits')).toBeTruthy();

    answer = Object.assign(new Error('Username already exists'), { code: 'conflict' });
    await user.click(within(dialog).getByRole('button', { name: 'Add Staff Member' }));
    expect(await within(dialog).findByText('Username already exists')).toBeTruthy();
    expect((within(dialog).getByLabelText('First Name *') as HTMLInputElement).value).toBe('Bisi');
    // A blank e-mail goes as none: the column is unique.
    expect(core.calls('identity.createUser').at(-1)).toMatchObject({ data: { email: null, first_name: 'Bisi', pin: '12' } });
  });

  it('saves an edit of a main account without tying it to a store', async () => {
    // Regression: the store field fell back to the active store, so any edit
    // of an account without a store moved it into that one store.
    const main = { ...row('u1', 'Tola Main', true), store_id: null, mainAccount: true };
    const { core, user } = await openRoster([main], [defaultStore(), defaultStore({ id: 'store-b', name: 'Branch B' })]);
    core.override('identity.updateUser', () => ({ success: true, pinChanged: false }));
    await user.click(screen.getByRole('button', { name: 'Edit Tola Main' }));
    const dialog = screen.getByRole('dialog', { name: 'Edit Staff Member' });
    expect((within(dialog).getByLabelText('Assigned Store') as HTMLSelectElement).value).toBe('');
    await user.click(within(dialog).getByRole('button', { name: 'Save Changes' }));
    await notices().findByText('Staff account updated successfully');
    expect(core.calls('identity.updateUser')[0]!.data).not.toHaveProperty('store_id');
  });
});

describe('the cloud link dialog', () => {
  // The "Create one here" link used to name a fixed production address, so a
  // till set to another cloud sent its owner to the wrong site.
  it("links to the registration page the core derives from this device's cloud setting", async () => {
    installFakeCore({
      signedIn: OWNER.id,
      cloudLinked: false,
      cloudAddresses: { baseURL: 'http://127.0.0.1:8000/api/v1', registerURL: 'http://127.0.0.1:8000/register' },
    });
    const user = userEvent.setup();
    renderRoute('/settings/data');
    await user.click(await screen.findByRole('button', { name: 'Link Kelvane Cloud' }));
    const dialog = await screen.findByRole('dialog', { name: 'Link Kelvane Cloud' });
    const link = await within(dialog).findByRole('link', { name: 'Create one here' });
    expect(link.getAttribute('href')).toBe('http://127.0.0.1:8000/register');
  });
});
