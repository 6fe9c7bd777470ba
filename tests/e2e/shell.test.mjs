// The UI shell in a real browser against the real core, over the loopback
// server: routes, the absence of the window's title bar, the database open,
// the grants and the token.
import assert from 'node:assert/strict';
import { after, before, describe, it } from 'node:test';
import { checkA11y } from './axe.mjs';
import { launchBrowser, openPage, seedStoreAndUser, startServer } from './harness.mjs';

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

async function signedInPage() {
  const opened = await openPage(browser);
  // The token fragment is taken on any route; the screens behind sign-in sit in the frame.
  await opened.page.goto(`${server.base}/login?mode=new#token=${server.token}`);
  await opened.page.getByLabel('Username or Email').pressSequentially('ada');
  await opened.page.getByLabel('PIN', { exact: true }).pressSequentially('2468');
  await opened.page.getByRole('button', { name: 'Authorize Entry' }).click();
  await opened.page.getByRole('heading', { level: 1, name: 'Dashboard' }).waitFor();
  return opened;
}

const heading = (page) => page.getByRole('heading', { level: 1 }).textContent();

describe('the page', () => {
  it('takes the token from the address, keeps it for the tab and drops it from the address bar', async () => {
    const { page, context } = await signedInPage();
    assert.equal(new URL(page.url()).hash, '');
    assert.equal(await page.evaluate(() => sessionStorage.getItem('kelvane_serve_token')), server.token);
    await context.close();
  });

  it('serves each route from its own address, with its own title', async () => {
    const { page, context, problems } = await signedInPage();
    const cases = [
      ['/customers', 'Customer Management'],
      ['/procurement/vendors', 'Vendors & Suppliers'],
      ['/inventory/catalog', 'Product Catalog'],
      ['/pos/', 'Point of sale'],
      ['/pos.html', 'Point of sale'],
      ['/auth/callback', 'Signing You In'],
      ['/no-such-screen', 'Page not found'],
    ];
    for (const [path, title] of cases) {
      await page.goto(`${server.base}${path}`);
      await page.getByRole('heading', { level: 1, name: title }).waitFor();
      assert.equal(await heading(page), title, path);
      await checkA11y(page, path);
    }
    assert.equal(new URL(page.url()).pathname, '/no-such-screen');
    assert.deepEqual(problems, []);
    await context.close();
  });

  it('moves between screens without reloading', async () => {
    const { page, context } = await signedInPage();
    await page.goto(`${server.base}/procurement/requests`);
    await page.getByRole('heading', { level: 1, name: 'Requested Products' }).waitFor();
    await page.evaluate(() => (window.__sameDocument = true));
    await page.getByRole('navigation', { name: 'Main' }).getByRole('link', { name: 'Dashboard', exact: true }).click();
    await page.waitForURL(`${server.base}/dashboard`);
    await page.goBack();
    await page.getByRole('heading', { level: 1, name: 'Requested Products' }).waitFor();
    assert.equal(await page.evaluate(() => window.__sameDocument), true);
    await context.close();
  });

  it('draws no title bar outside the native window and leaves no room for one', async () => {
    const { page, context } = await signedInPage();
    assert.equal(await page.locator('.host-titlebar').count(), 0);
    assert.equal(await page.evaluate(() => typeof window.__KELVANE_NATIVE__), 'undefined');
    const room = await page.evaluate(() => {
      const style = getComputedStyle(document.documentElement);
      return [style.getPropertyValue('--host-top').trim(), getComputedStyle(document.body).paddingTop];
    });
    assert.deepEqual(room, ['0px', '0px']);
    await context.close();
  });

  it('opens the database', async () => {
    const { page, context, problems } = await signedInPage();
    await page.getByRole('status').filter({ hasText: 'Local database ready' }).waitFor();
    assert.equal(await page.getByRole('heading', { name: 'Database Error' }).count(), 0);
    assert.deepEqual(problems, []);
    await context.close();
  });

  it('keeps a chosen theme across a reload', async () => {
    const { page, context } = await signedInPage();
    await page.getByRole('navigation', { name: 'Main' }).waitFor();
    await page.locator('.frame-sidebar').getByRole('button', { name: /^Account:/ }).click();
    await page.getByRole('button', { name: 'Theme', exact: true }).click();
    await page.getByRole('list', { name: 'Theme' }).getByRole('button', { name: 'Dark' }).click();
    assert.equal(await page.evaluate(() => document.documentElement.dataset.theme), 'dark');
    await page.reload();
    await page.getByRole('heading', { level: 1, name: 'Dashboard' }).waitFor();
    assert.equal(await page.evaluate(() => document.documentElement.dataset.theme), 'dark');
    assert.equal(await page.evaluate(() => localStorage.getItem('kelvane-ui-theme')), 'dark');
    await context.close();
  });
});

describe('the bridge', () => {
  const call = (page, command, args) =>
    page.evaluate(
      ([c, a]) =>
        window.kelvane.invoke(c, a).then(
          (value) => ({ value }),
          (error) => ({ error: { message: error.message, code: error.code } }),
        ),
      [command, args],
    );

  it('answers a core command from the page', async () => {
    const { page, context } = await signedInPage();
    assert.deepEqual(await call(page, 'system.ping', {}), { value: { ok: true } });
    assert.deepEqual(await call(page, 'plugin:app|version', {}), { value: '0.0.43' });
    await context.close();
  });

  it('refuses a command outside the grants with the permission error', async () => {
    const { page, context } = await signedInPage();
    assert.deepEqual(await call(page, 'plugin:window|show', {}), {
      error: { message: 'Command plugin:window|show is not allowed for this window', code: 'permission_denied' },
    });
    await context.close();
  });

  it('refuses a request without the token', async () => {
    const bridge = await fetch(`${server.base}/bridge`, {
      method: 'POST',
      headers: { 'Content-Type': 'application/json' },
      body: JSON.stringify({ command: 'system.ping', args: {} }),
    });
    assert.equal(bridge.status, 401);
    assert.deepEqual(await bridge.json(), { error: { message: 'Missing or wrong X-Kelvane-Token', code: 'unauthenticated' } });

    const wrong = await fetch(`${server.base}/bridge`, {
      method: 'POST',
      headers: { 'Content-Type': 'application/json', 'X-Kelvane-Token': `${server.token}x` },
      body: JSON.stringify({ command: 'system.ping', args: {} }),
    });
    assert.equal(wrong.status, 401);

    const events = await fetch(`${server.base}/events`);
    assert.equal(events.status, 401);
    assert.deepEqual(await events.json(), { error: { message: 'Missing or wrong token', code: 'unauthenticated' } });
  });

  it('tells a page opened without the token which address to open', async () => {
    const { page, context } = await openPage(browser);
    await page.goto(`${server.base}/dashboard`);
    await page.getByRole('heading', { level: 1, name: 'Open Kelvane from its own address' }).waitFor();
    assert.equal(await page.getByRole('heading', { name: 'Database Error' }).count(), 0);
    await context.close();
  });
});
