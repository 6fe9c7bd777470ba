// A first sign-in in the real UI against the real core: a device holding one
// store and one staff member (written with kelvane-cli, as support would),
// the credentials form with the keyboard, the dashboard, and the settings
// screen of the signed-in manager.
import assert from 'node:assert/strict';
import { after, before, describe, it } from 'node:test';
import { checkA11y } from './axe.mjs';
import { cliOn, launchBrowser, openPage, seedStoreAndUser, startServer } from './harness.mjs';

let server;
let browser;

before(async () => {
  server = await startServer();
  seedStoreAndUser(server, { role: 'manager', pin: '2468' });
  browser = await launchBrowser();
});

after(async () => {
  await browser?.close();
  await server?.stop();
});

describe('a first sign-in', () => {
  it('takes a username and PIN typed on the keyboard to the dashboard and on to the settings', async () => {
    const { page, context, problems } = await openPage(browser);
    await page.goto(server.url);
    await page.getByRole('heading', { level: 1, name: 'Sign In' }).waitFor();
    await checkA11y(page, 'sign-in');

    const identifier = page.getByLabel('Username or Email');
    await identifier.pressSequentially('ADA');
    assert.equal(await identifier.inputValue(), 'ada');
    const submit = page.getByRole('button', { name: 'Authorize Entry' });
    await page.getByLabel('PIN', { exact: true }).pressSequentially('1357');
    assert.equal(await submit.isEnabled(), true);
    await submit.click();
    await page.getByText('Invalid credentials. Please try again.').waitFor();
    await checkA11y(page, 'sign-in, refused (an error notice showing)');
    assert.equal(await page.getByLabel('PIN', { exact: true }).inputValue(), '');

    await page.getByLabel('PIN', { exact: true }).pressSequentially('2468');
    await submit.click();
    await page.getByRole('heading', { level: 1, name: 'Dashboard' }).waitFor();
    await page.getByText('Welcome back!').waitFor();
    await checkA11y(page, 'dashboard');
    assert.equal(new URL(page.url()).pathname, '/dashboard');

    // The signed-in manager's settings: the store's own profile, and the tabs a manager may open.
    await page.goto(`${server.base}/settings/store`);
    await page.getByRole('heading', { level: 1, name: 'Business Info' }).waitFor();
    assert.equal(new URL(page.url()).pathname, '/settings/business-info');
    await page.getByText('E2E Pharmacy').first().waitFor();
    await checkA11y(page, 'settings: business info');
    const nav = page.getByRole('navigation', { name: 'Settings' });
    // The tabs the user may open come with the core's answer, which can follow the heading.
    await nav.getByRole('link', { name: 'Roles' }).waitFor();
    assert.equal(await nav.getByRole('link', { name: 'Roles' }).count(), 1);
    assert.equal(await nav.getByRole('link', { name: 'Diagnostics' }).count(), 0);

    // A switch saves through the core at once and survives a reload.
    await page.goto(`${server.base}/settings/register-configs`);
    const notes = page.getByRole('switch', { name: 'Require Sale Notes' });
    await notes.click();
    await page.waitForFunction(() => document.querySelector('[role="switch"]')?.getAttribute('aria-checked') === 'true');
    await page.reload();
    await page.getByRole('switch', { name: 'Require Sale Notes', checked: true }).waitFor();
    await checkA11y(page, 'settings: register configs');
    const stored = cliOn(server, 'sql', "SELECT require_sale_notes FROM stores WHERE id = 'store-e2e'");
    assert.deepEqual(stored, [{ require_sale_notes: 1 }]);

    // Signed in, the sign-in page sends the visitor on.
    await page.goto(`${server.base}/login`);
    await page.getByRole('heading', { level: 1, name: 'Dashboard' }).waitFor();
    assert.deepEqual(problems, []);
    await context.close();
  });
});
