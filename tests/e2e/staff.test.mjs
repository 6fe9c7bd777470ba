// Settings → Staff, the cloud link dialog and Sessions & Devices in the real
// UI against the real core: an administrator adds a cashier who then signs
// in with the new PIN, is deactivated (sign-in refused), reactivated,
// deleted (with undo) and recovered; the export is read back as the
// spreadsheet would get it; the link dialog refuses a short code; and
// against a local kelvane-cloud the device links with the owner's password,
// lists and revokes sessions, generates a re-link code, and signs itself out
// once its own session is revoked elsewhere.
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import { join } from 'node:path';
import { after, before, describe, it } from 'node:test';
import { checkA11y } from './axe.mjs';
import { cliOn, launchBrowser, openPage, seedStoreAndUser, startCloud as startLocalCloud, startServer } from './harness.mjs';

let browser;
const cleanups = [];

before(async () => {
  browser = await launchBrowser();
});

after(async () => {
  await browser?.close();
  for (const cleanup of cleanups.reverse()) await cleanup();
});

async function freshDevice() {
  const server = await startServer();
  cleanups.push(() => server.stop());
  return server;
}

async function signIn(page, server, username, pin) {
  // "Someone else": the credentials form, not the recent users' tiles.
  await page.goto(`${server.base}/login?mode=new`);
  await page.getByRole('heading', { level: 1, name: 'Sign In' }).waitFor();
  await page.getByLabel('Username or Email').pressSequentially(username);
  await page.getByLabel('PIN', { exact: true }).pressSequentially(pin);
  await page.getByRole('button', { name: 'Authorize Entry' }).click();
}

/** Signs the core's session out through the page's own bridge (the frame's menu is not built yet). */
async function signOut(page, server) {
  await page.evaluate(
    (token) =>
      fetch('/bridge', {
        method: 'POST',
        headers: { 'Content-Type': 'application/json', 'X-Kelvane-Token': token },
        body: JSON.stringify({ command: 'identity.logout', args: {} }),
      }).then((r) => r.json()),
    server.token,
  );
}

/**
 * A device with store "store-e2e" and its administrator Ada (PIN 2468), and a
 * page signed in as her; `prepare` writes more rows before she signs in.
 */
async function adminOnFreshDevice(prepare = () => {}) {
  const server = await freshDevice();
  seedStoreAndUser(server, { role: 'admin', pin: '2468' });
  prepare(server);
  const opened = await openPage(browser);
  await opened.page.goto(server.url);
  await signIn(opened.page, server, 'ada', '2468');
  await opened.page.getByRole('heading', { level: 1, name: 'Dashboard' }).waitFor();
  return { server, ...opened };
}

const rosterRow = (page, name) => page.getByRole('row').filter({ hasText: name });

describe('the staff roster', () => {
  it('adds a cashier who signs in with the new PIN, then deactivates, reactivates, deletes and recovers them', async () => {
    const { server, page, context, problems } = await adminOnFreshDevice();

    await page.goto(`${server.base}/settings/staff`);
    await rosterRow(page, 'Ada Obi').getByText('Main Account').waitFor();
    await checkA11y(page, '/settings/staff');
    // The last administrator cannot be deactivated; the core says why.
    const own = rosterRow(page, 'Ada Obi').getByRole('button', { name: 'Deactivate Ada Obi' });
    assert.equal(await own.isDisabled(), true);
    assert.equal(await own.getAttribute('title'), 'The last active administrator cannot be demoted, deactivated or deleted');

    await page.getByRole('button', { name: 'Add Staff' }).click();
    const dialog = page.getByRole('dialog', { name: 'Add New Staff Member' });
    await dialog.getByRole('button', { name: 'Add Staff Member' }).click();
    await dialog.getByText('Please fill in all required fields').waitFor();
    await dialog.getByLabel('First Name *').fill('Bisi');
    await dialog.getByLabel('Last Name *').fill('Ola');
    await dialog.getByLabel('Username *').pressSequentially('BISI');
    assert.equal(await dialog.getByLabel('Username *').inputValue(), 'bisi');
    await dialog.getByLabel('Login PIN *').pressSequentially('12');
    await dialog.getByRole('button', { name: 'Add Staff Member' }).click();
    await dialog.getByText('Please select a Group for this staff member').waitFor();
    await dialog.getByLabel('Group *').selectOption({ label: 'Sales Staff' });
    await dialog.getByRole('button', { name: 'Add Staff Member' }).click();
    await dialog.getByText('PIN must be at least 4 digits').waitFor();
    await checkA11y(page, 'the staff form with a refused field');
    await dialog.getByLabel('Login PIN *').fill('1234');
    await dialog.getByRole('button', { name: 'Add Staff Member' }).click();
    await page.getByText('Staff account created successfully').waitFor();
    await dialog.waitFor({ state: 'detached' });
    const bisi = rosterRow(page, 'Bisi Ola');
    await bisi.getByText('PIN set').waitFor();
    await bisi.getByText('Sales Staff').waitFor();
    const [stored] = cliOn(server, 'sql', "SELECT role, store_id, is_active FROM users WHERE username = 'bisi'");
    assert.deepEqual(stored, { role: 'sales_staff', store_id: 'store-e2e', is_active: 1 });

    // The same username again is refused with the core's message.
    await page.getByRole('button', { name: 'Add Staff' }).click();
    await dialog.getByLabel('First Name *').fill('Other');
    await dialog.getByLabel('Last Name *').fill('Bisi');
    await dialog.getByLabel('Username *').fill('bisi');
    await dialog.getByLabel('Login PIN *').fill('5555');
    await dialog.getByLabel('Group *').selectOption({ label: 'Sales Staff' });
    await dialog.getByRole('button', { name: 'Add Staff Member' }).click();
    await dialog.getByText('Username already exists').waitFor();
    await dialog.getByRole('button', { name: 'Cancel' }).click();

    // The cashier signs in with the new PIN.
    await signOut(page, server);
    await signIn(page, server, 'bisi', '1234');
    await page.getByRole('heading', { level: 1, name: 'Dashboard' }).waitFor();
    await signOut(page, server);

    // Deactivated: sign-in refused.
    await signIn(page, server, 'ada', '2468');
    await page.getByRole('heading', { level: 1, name: 'Dashboard' }).waitFor();
    await page.goto(`${server.base}/settings/staff`);
    await bisi.getByRole('button', { name: 'Deactivate Bisi Ola' }).click();
    const deactivate = page.getByRole('alertdialog', { name: 'Deactivate Staff Account' });
    await deactivate.getByText('Are you sure you want to deactivate the account for Bisi Ola?', { exact: false }).waitFor();
    await deactivate.getByRole('button', { name: 'Deactivate', exact: true }).click();
    await page.getByText('Staff account deactivated').waitFor();
    await bisi.getByText('Inactive').waitFor();
    await signOut(page, server);
    await signIn(page, server, 'bisi', '1234');
    await page.getByText('Invalid credentials. Please try again.').waitFor();
    assert.deepEqual(cliOn(server, 'sql', "SELECT is_active FROM users WHERE username = 'bisi'"), [{ is_active: 0 }]);

    // Reactivated, deleted with an undo, deleted again and recovered.
    await signIn(page, server, 'ada', '2468');
    await page.getByRole('heading', { level: 1, name: 'Dashboard' }).waitFor();
    await page.goto(`${server.base}/settings/staff`);
    await bisi.getByRole('button', { name: 'Reactivate Bisi Ola' }).click();
    await page.getByRole('alertdialog', { name: 'Reactivate Staff Account' }).getByRole('button', { name: 'Reactivate', exact: true }).click();
    await page.getByText('Staff account reactivated').waitFor();
    await bisi.getByText('Active', { exact: true }).waitFor();

    const remove = page.getByRole('alertdialog', { name: 'Delete Staff Account' });
    await bisi.getByRole('button', { name: 'Delete Bisi Ola' }).click();
    await remove.getByRole('button', { name: 'Delete', exact: true }).click();
    await page.getByText('Staff account "Bisi Ola" deleted. Past records remain preserved.').waitFor();
    await bisi.waitFor({ state: 'detached' });
    await page.getByRole('button', { name: 'Undo' }).click();
    await bisi.getByText('Active', { exact: true }).waitFor();

    await bisi.getByRole('button', { name: 'Delete Bisi Ola' }).click();
    await remove.getByRole('button', { name: 'Delete', exact: true }).click();
    await bisi.waitFor({ state: 'detached' });
    await page.getByRole('tab', { name: /Deleted Accounts/ }).click();
    await page.getByRole('heading', { name: 'Deleted Staff Accounts' }).waitFor();
    await checkA11y(page, 'deleted staff accounts');
    const deletedRow = page.locator('.staff-deleted-list li').filter({ hasText: 'Bisi Ola' });
    // The username is shown without the suffix that freed it.
    await deletedRow.getByText('bisi', { exact: true }).waitFor();
    await deletedRow.getByText('Deleted', { exact: true }).waitFor();
    await deletedRow.getByRole('button', { name: 'Recover Account Bisi Ola' }).click();
    await page
      .getByText('Staff account "Bisi Ola" recovered as Inactive. You can reactivate them from the Staff Roster when ready.')
      .waitFor();
    await page.getByText('No deleted staff accounts').waitFor();
    await page.getByRole('tab', { name: 'Staff Roster' }).click();
    await bisi.getByText('Inactive').waitFor();
    assert.deepEqual(cliOn(server, 'sql', "SELECT username, _deleted, is_active FROM users WHERE id != 'user-ada'"), [
      { username: 'bisi', _deleted: 0, is_active: 0 },
    ]);
    assert.deepEqual(problems, []);
    await context.close();
  });

  it('exports names a spreadsheet would run or split as plain, quoted cells', async () => {
    const insert =
      'INSERT INTO users (id, first_name, last_name, username, email, role, store_id, is_active, created_at) ' +
      "VALUES (?, ?, ?, ?, ?, 'sales_staff', 'store-e2e', 1, '2026-02-03T10:00:00.000Z')";
    const { server, page, context, problems } = await adminOnFreshDevice((device) => {
      cliOn(device, 'sql', insert, JSON.stringify(['u-formula', "=cmd|' /C calc'!A0", 'X', 'formula', '@evil.test']));
      cliOn(device, 'sql', insert, JSON.stringify(['u-quoted', 'Ngozi "Nini"', 'Obi, Jr.\nSecond line', 'quoted', null]));
    });
    await page.goto(`${server.base}/settings/staff`);
    await rosterRow(page, 'formula').waitFor();

    const [download] = await Promise.all([page.waitForEvent('download'), page.getByRole('button', { name: 'Export' }).click()]);
    assert.match(download.suggestedFilename(), /^staff-list-\d{4}-\d{2}-\d{2}\.csv$/);
    const csv = readFileSync(await download.path(), 'utf8');
    assert.equal(
      csv,
      'Name,Username,Email,Role,Status,Created\r\n' +
        'Ada Obi,ada,,Admin,Active,2026-01-01\r\n' +
        "\t=cmd|' /C calc'!A0 X,formula,\t@evil.test,Sales Staff,Active,2026-02-03\r\n" +
        '"Ngozi ""Nini"" Obi, Jr.\nSecond line",quoted,,Sales Staff,Active,2026-02-03\r\n',
    );
    assert.deepEqual(problems, []);
    await context.close();
  });
});

describe('the cloud link dialog', () => {
  it('refuses a re-link code that is not 8 characters and empty credentials, with the core\'s texts', async () => {
    const { server, page, context, problems } = await adminOnFreshDevice();
    await page.goto(`${server.base}/settings/data`);
    await page.getByRole('button', { name: 'Link Kelvane Cloud' }).click();
    const dialog = page.getByRole('dialog', { name: 'Link Kelvane Cloud' });
    await dialog.getByText('Enter your online account credentials to enable automatic cloud backup and synchronization.').waitFor();
    await dialog.getByRole('button', { name: 'Link Account' }).click();
    await dialog.getByText('Please enter both email and password').waitFor();
    await checkA11y(page, 'the cloud link dialog');

    await dialog.getByRole('button', { name: 'Have a re-link code?' }).click();
    await dialog.getByText('Enter the re-link code the store owner generated in Settings > Security > Sessions & Devices.').waitFor();
    const code = dialog.getByLabel('Re-link Code');
    await code.pressSequentially('abc d234');
    assert.equal(await code.inputValue(), 'ABCD234');
    await dialog.getByRole('button', { name: 'Re-link Till' }).click();
    await dialog.getByText('Enter the 8-character code from the owner').waitFor();
    assert.equal(await code.getAttribute('aria-invalid'), 'true');
    assert.deepEqual(problems, []);
    await context.close();
  });
});

async function startCloud() {
  const cloud = await startLocalCloud();
  cleanups.push(cloud.stop);
  return cloud.api;
}

async function cloudCall(api, method, path, token, body) {
  const response = await fetch(`${api}${path}`, {
    method,
    headers: {
      Accept: 'application/json',
      'Content-Type': 'application/json',
      ...(token ? { Authorization: `Bearer ${token}` } : {}),
    },
    ...(body !== undefined ? { body: JSON.stringify(body) } : {}),
  });
  return { status: response.status, body: await response.json() };
}

describe('sessions and devices', () => {
  it('links with the owner\'s password, revokes another session, generates a code, and signs out once revoked elsewhere', async () => {
    const api = await startCloud();
    const owner = { email: 'owner@mercy.test', password: 's3cret-pass' };
    const registered = await cloudCall(api, 'POST', '/register', null, {
      ...owner,
      first_name: 'Ngozi',
      store_name: 'Mercy Pharmacy',
      store_type: 'pharmacy',
    });
    assert.ok(registered.status < 300, JSON.stringify(registered.body));
    const office = await cloudCall(api, 'POST', '/login', null, { ...owner, device_name: 'Back Office' });
    // Only the back office stays signed in (registering opened a session too).
    await cloudCall(api, 'POST', '/sessions/revoke-all', office.body.token);
    const stores = await cloudCall(api, 'GET', '/stores', office.body.token);
    const storeId = String((Array.isArray(stores.body) ? stores.body : stores.body.data)[0].id);

    // The till holds the cloud's store and its owner, not yet linked.
    const server = await freshDevice();
    const { hash } = cliOn(server, 'call', 'identity.hashPin', JSON.stringify({ pin: '1357' }));
    cliOn(server, 'sql', "INSERT INTO stores (id, name, store_type, email, is_initialized) VALUES (?, 'Mercy Pharmacy', 'pharmacy', 'Owner@Mercy.test', 1)", JSON.stringify([storeId]));
    cliOn(
      server,
      'sql',
      "INSERT INTO users (id, first_name, last_name, username, pin, role, store_id, is_active, created_at) VALUES ('owner-1', 'Ngozi', 'Eze', 'ngozi', ?, 'store_owner', ?, 1, '2026-01-01T00:00:00.000Z')",
      JSON.stringify([hash, storeId]),
    );
    cliOn(server, '--prefs', join(server.dataDir, 'preferences.json'), 'call', 'cloud.setBaseURL', JSON.stringify({ url: api }));

    const { page, context, problems } = await openPage(browser);
    await context.grantPermissions(['clipboard-read', 'clipboard-write'], { origin: server.base });
    await page.goto(server.url);
    await signIn(page, server, 'ngozi', '1357');
    await page.getByRole('heading', { level: 1, name: 'Dashboard' }).waitFor();

    await page.goto(`${server.base}/settings/data`);
    await page.getByRole('button', { name: 'Link Kelvane Cloud' }).click();
    const dialog = page.getByRole('dialog', { name: 'Link Kelvane Cloud' });
    const email = dialog.getByLabel('Cloud Email');
    assert.equal(await email.inputValue(), 'owner@mercy.test'); // the store profile's, lower-cased
    await email.fill('other@mercy.test');
    await dialog.getByText('Warning: You are linking an email that differs from your store profile (owner@mercy.test).', { exact: false }).waitFor();
    await email.fill(owner.email);
    await dialog.getByLabel('Cloud Password').fill(owner.password);
    await dialog.getByRole('button', { name: 'Link Account' }).click();
    await page.getByText('Cloud account linked successfully!').waitFor();
    await dialog.waitFor({ state: 'detached' });

    await page.goto(`${server.base}/settings/security`);
    const card = page.getByRole('region', { name: 'Sessions & Devices' });
    await card.getByText('Current Device').waitFor();
    const other = card.locator('li').filter({ hasText: 'Back Office' });
    await other.waitFor();
    await card.getByRole('button', { name: 'Log out of all other devices' }).waitFor();
    await other.getByRole('button', { name: 'Log out Back Office' }).click();
    await page.getByText('Session revoked').waitFor();
    await other.waitFor({ state: 'detached' });
    assert.equal((await cloudCall(api, 'GET', '/user', office.body.token)).status, 401);
    assert.equal(await card.getByRole('button', { name: 'Log out of all other devices' }).count(), 0);

    await card.getByRole('button', { name: 'Generate till re-link code' }).click();
    const shown = await card.locator('.relink-code-value').textContent();
    assert.match(shown ?? '', /^[A-Z0-9]{8}$/);
    await card.getByText(/^Expires in 1[45]:\d{2} \(at \d{2}\/\d{2}\/\d{4} \d{2}:\d{2}\)$/).waitFor();
    await card.getByRole('button', { name: 'Copy' }).click();
    await page.getByText('Code copied to clipboard').waitFor();
    assert.equal(await page.evaluate(() => navigator.clipboard.readText()), shown);

    // Another device of the account ends this till's session: its next cloud call signs it out.
    const laptop = await cloudCall(api, 'POST', '/login', null, { ...owner, device_name: 'Laptop' });
    await cloudCall(api, 'POST', '/sessions/revoke-all', laptop.body.token);
    await page.reload();
    await page.getByRole('heading', { name: 'Welcome Back' }).waitFor({ timeout: 15000 });
    assert.equal(new URL(page.url()).pathname, '/login');
    assert.deepEqual(cliOn(server, 'sql', "SELECT COUNT(*) AS n FROM audit_logs WHERE action = 'LOGOUT'"), [{ n: 1 }]);
    assert.deepEqual(problems, []);
    await context.close();
  });
});
