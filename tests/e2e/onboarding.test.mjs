// The first run of a device in the real UI against the real core: a store
// and administrator created on this device only (then the store wizard over
// the dashboard), a new business registered against a local kelvane-cloud,
// and a backup file restored from the Setup tab. Each test starts from an
// empty device of its own.
import assert from 'node:assert/strict';
import { mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { dirname, join } from 'node:path';
import { after, before, describe, it } from 'node:test';
import { checkA11y } from './axe.mjs';
import { cliOn, launchBrowser, openPage, startCloud as startLocalCloud, startServer } from './harness.mjs';

let browser;
const cleanups = [];

const cli = (db, ...args) => cliOn({ db }, ...args);

async function freshDevice() {
  const server = await startServer();
  cleanups.push(() => server.stop());
  return server;
}

async function startCloud() {
  const cloud = await startLocalCloud();
  cleanups.push(cloud.stop);
  return cloud.api;
}

/** Opens the Setup tab of a device (the token first, as the program prints it). */
async function openSetup(server) {
  const opened = await openPage(browser);
  await opened.page.goto(server.url);
  // The start address sends a device with no accounts on to the sign-in page.
  await opened.page.waitForURL(/\/login/);
  await opened.page.goto(`${server.base}/setup`);
  await opened.page.getByRole('heading', { level: 1, name: 'Welcome to Kelvane' }).waitFor();
  await checkA11y(opened.page, 'setup: welcome');
  return opened;
}

async function typeAdmin(page, pin) {
  await page.getByLabel('First Name').fill('Ngozi');
  await page.getByLabel('Last Name').fill('Eze');
  await page.getByLabel('Username').pressSequentially('NGOZI');
  await page.getByLabel('Secure PIN').pressSequentially(pin);
}

before(async () => {
  browser = await launchBrowser();
});

after(async () => {
  await browser?.close();
  for (const cleanup of cleanups.reverse()) await cleanup();
});

describe('the first run of a device', () => {
  it('starts on this device only: a pharmacy and its administrator, signed in, then the store wizard', async () => {
    const server = await freshDevice();
    const { page, context, problems } = await openSetup(server);

    await page.getByRole('link', { name: /Start on this device only/ }).click();
    await page.getByRole('heading', { level: 1, name: 'Start on this device only' }).waitFor();
    assert.equal(await page.getByLabel('Store Type').evaluate((el) => el === document.activeElement), true);
    await page.getByLabel('Store Type').selectOption('pharmacy');
    await page.getByLabel('Store Name').fill('Mercy Pharmacy');
    await typeAdmin(page, '24');
    await page.keyboard.press('Enter');
    await page.getByText('Please enter a complete 4-digit PIN').waitFor();
    await checkA11y(page, 'setup: this device only, a field refused');
    assert.deepEqual(cli(server.db, 'sql', 'SELECT COUNT(*) AS n FROM users'), [{ n: 0 }]);

    await page.getByLabel('Secure PIN').pressSequentially('68');
    await page.keyboard.press('Enter');
    await page.getByRole('heading', { level: 1, name: 'Dashboard' }).waitFor();
    assert.equal(new URL(page.url()).pathname, '/dashboard');

    // The wizard asks for the rest; its answers land in the store's profile.
    const wizard = page.getByRole('dialog', { name: 'Welcome to Kelvane' });
    await wizard.waitFor();
    await checkA11y(page, 'store wizard, first page');
    await wizard.getByRole('button', { name: 'Next' }).click();
    await checkA11y(page, 'store wizard, second page');
    assert.equal(await wizard.getByLabel('Store Name').inputValue(), 'Mercy Pharmacy');
    await wizard.getByLabel('City / State').fill('Ibadan');
    await wizard.getByRole('button', { name: 'Finish Setup' }).click();
    await page.getByText('Welcome to Kelvane! Setup complete.').waitFor();
    await wizard.waitFor({ state: 'detached' });

    const [store] = cli(server.db, 'sql', 'SELECT id, name, store_type, location, is_initialized, store_slug FROM stores');
    assert.equal(store.name, 'Mercy Pharmacy');
    assert.equal(store.store_type, 'pharmacy');
    assert.equal(store.location, 'Ibadan');
    assert.equal(store.is_initialized, 1);
    assert.match(store.store_slug, /^mercy-pharmacy-[a-z0-9]{4}$/);
    const [admin] = cli(server.db, 'sql', 'SELECT username, role, store_id FROM users');
    assert.deepEqual(admin, { username: 'ngozi', role: 'admin', store_id: store.id });
    // Both wait in the queue for the cloud account linked later.
    const queued = cli(server.db, 'sql', "SELECT table_name FROM _sync_queue WHERE operation = 'INSERT' AND table_name IN ('stores', 'users') ORDER BY table_name");
    assert.deepEqual(queued, [{ table_name: 'stores' }, { table_name: 'users' }]);
    assert.deepEqual(problems, []);
    await context.close();
  });

  it('registers a new business against the cloud and ends signed in with the store linked', async () => {
    const server = await freshDevice();
    const api = await startCloud();
    cli(server.db, '--prefs', join(dirname(server.db), 'preferences.json'), 'call', 'cloud.setBaseURL', JSON.stringify({ url: api }));
    const { page, context, problems } = await openSetup(server);

    await page.getByRole('link', { name: /Set Up New Business/ }).click();
    await page.getByRole('heading', { level: 1, name: 'Create Your Business' }).waitFor();
    await checkA11y(page, 'setup: new business');
    await page.getByLabel('Store Name').fill('Mercy Pharmacy');
    await page.getByLabel('Email Address').fill('owner@mercy.test');
    await page.getByLabel('Phone Number').fill('08031234567');
    await page.getByLabel('Password', { exact: true }).fill('s3cret-pass');
    await page.getByLabel('Confirm Password').fill('s3cret-pass');
    await typeAdmin(page, '2468');
    await page.getByRole('button', { name: 'Complete Setup' }).click();
    await page.getByRole('heading', { level: 1, name: 'Dashboard' }).waitFor({ timeout: 20000 });
    await page.getByText('Mercy Pharmacy created and linked to your cloud account!').waitFor();

    // The device holds the cloud's own store and account ids.
    const login = await (
      await fetch(`${api}/login`, {
        method: 'POST',
        headers: { 'Content-Type': 'application/json', Accept: 'application/json' },
        body: JSON.stringify({ email: 'owner@mercy.test', password: 's3cret-pass', device_name: 'e2e' }),
      })
    ).json();
    const stores = await (
      await fetch(`${api}/stores`, { headers: { Authorization: `Bearer ${login.token}`, Accept: 'application/json' } })
    ).json();
    const cloudStores = Array.isArray(stores) ? stores : stores.data;
    const local = cli(server.db, 'sql', 'SELECT id, name, is_initialized FROM stores');
    assert.deepEqual(local, [{ id: String(cloudStores[0].id), name: 'Mercy Pharmacy', is_initialized: 1 }]);
    const users = cli(server.db, 'sql', 'SELECT id, username, email, role FROM users');
    assert.deepEqual(users, [{ id: String(login.user.id), username: 'ngozi', email: 'owner@mercy.test', role: 'admin' }]);
    // Linked: no store wizard over the dashboard.
    assert.equal(await page.getByRole('dialog', { name: 'Welcome to Kelvane' }).count(), 0);
    assert.deepEqual(problems, []);
    await context.close();
  });

  it('restores a saved database from the Setup tab and warns that the cloud link is not in it', async () => {
    const dir = mkdtempSync(join(tmpdir(), 'kelvane-e2e-backup-'));
    cleanups.push(() => rmSync(dir, { recursive: true, force: true }));
    const saved = join(dir, 'saved.db');
    const { hash } = cli(saved, 'call', 'identity.hashPin', JSON.stringify({ pin: '1357' }));
    cli(saved, 'sql', "INSERT INTO stores (id, name, store_type, is_initialized) VALUES ('store-saved', 'Saved Pharmacy', 'pharmacy', 1)");
    cli(
      saved,
      'sql',
      'INSERT INTO users (id, first_name, last_name, username, pin, role, store_id, is_active, created_at, updated_at) ' +
        "VALUES ('user-saved', 'Bola', 'Ade', 'bola', ?, 'admin', 'store-saved', 1, '2026-01-01T00:00:00.000Z', '2026-01-01T00:00:00.000Z')",
      JSON.stringify([hash]),
    );
    const backup = join(dir, 'saved.klv');
    cli(saved, 'call', 'store.backup', JSON.stringify({ path: backup }));

    const server = await freshDevice();
    const { page, context, problems } = await openSetup(server);
    await page.getByRole('link', { name: /Restore from Backup/ }).click();
    await page.getByRole('heading', { level: 1, name: 'Local Backup' }).waitFor();
    await checkA11y(page, 'setup: local backup');
    await page.getByLabel('Backup file').setInputFiles(backup);
    await page.getByText('Database restored successfully!').waitFor();
    // The page reloads at the sign-in, which now knows the restored staff.
    await page.waitForURL(`${server.base}/login`);
    await page.getByText("Your data is back, but this device isn't linked to cloud sync yet.").waitFor();
    await checkA11y(page, 'sign-in after a restore');
    assert.equal(await page.getByRole('link', { name: 'Link Kelvane Cloud' }).getAttribute('href'), '/login?tab=setup&step=cloud');
    await page.getByRole('heading', { level: 1, name: 'Sign In' }).waitFor();
    await page.getByLabel('Username or Email').pressSequentially('bola');
    await page.getByLabel('PIN', { exact: true }).pressSequentially('1357');
    await page.getByRole('button', { name: 'Authorize Entry' }).click();
    await page.getByRole('heading', { level: 1, name: 'Dashboard' }).waitFor();
    assert.deepEqual(cli(server.db, 'sql', 'SELECT id, name FROM stores'), [{ id: 'store-saved', name: 'Saved Pharmacy' }]);
    assert.deepEqual(problems, []);
    await context.close();
  });
});
