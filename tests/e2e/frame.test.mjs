// The application frame in a real browser against the real core: signing in
// lands on the dashboard inside the frame, every sidebar item opens its
// route, a cashier (added with kelvane-cli as support would) sees fewer items
// and is sent away from screens typed by hand without them ever drawing,
// Ctrl+L locks, and the layout holds at desktop, laptop, small and phone
// sizes (screenshots in $FRAME_SHOTS, default a temporary folder).
import assert from 'node:assert/strict';
import { mkdirSync, mkdtempSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { after, before, describe, it } from 'node:test';
import { cliOn, launchBrowser, openPage, seedStoreAndUser, startServer } from './harness.mjs';

let server;
let browser;
const shots = process.env.FRAME_SHOTS ?? mkdtempSync(join(tmpdir(), 'kelvane-frame-shots-'));

before(async () => {
  server = await startServer();
  seedStoreAndUser(server, { role: 'admin', pin: '2468' });
  // The administrator's first sign-in seeds the groups; the cashier is then added as staff.
  cliOn(server, 'call', 'identity.login', JSON.stringify({ identifier: 'ada', secret: '2468' }));
  // A staff member is always given a group: the store's default cashier group.
  const { groups } = cliOn(server, '--user', 'user-ada', 'call', 'permissions.listGroups', '{}');
  const cashiers = groups.find((g) => g.based_on_role === 'sales_staff' && g.is_default);
  assert.ok(cashiers, `groups: ${JSON.stringify(groups)}`);
  cliOn(
    server,
    '--user',
    'user-ada',
    'call',
    'identity.createUser',
    JSON.stringify({
      data: {
        first_name: 'Cara', last_name: 'Eke', username: 'cara', pin: '1357', role: 'sales_staff', store_id: 'store-e2e',
        permission_group_id: cashiers.id,
      },
    }),
  );
  mkdirSync(shots, { recursive: true });
  browser = await launchBrowser();
});

after(async () => {
  await browser?.close();
  await server?.stop();
});

/** Records every level-one heading the page draws, from its very first frame. */
async function watchHeadings(context) {
  await context.addInitScript(() => {
    window.__headings = [];
    new MutationObserver(() => {
      for (const h of document.querySelectorAll('h1')) {
        const text = h.textContent ?? '';
        if (!window.__headings.includes(text)) window.__headings.push(text);
      }
    }).observe(document, { childList: true, subtree: true, characterData: true });
  });
}

async function signIn(page, username, pin) {
  await page.goto(`${server.base}/login?mode=new#token=${server.token}`);
  await page.getByLabel('Username or Email').pressSequentially(username);
  await page.getByLabel('PIN', { exact: true }).pressSequentially(pin);
  await page.getByRole('button', { name: 'Authorize Entry' }).click();
  await page.getByRole('heading', { level: 1, name: 'Dashboard' }).waitFor();
}

const sidebar = (page) => page.getByRole('navigation', { name: 'Main' });
const pathOf = (page) => new URL(page.url()).pathname;

describe('the frame for an administrator', () => {
  it('lands on the dashboard inside the frame, and every sidebar item opens its route', async () => {
    const { page, context, problems } = await openPage(browser);
    await page.setViewportSize({ width: 1920, height: 1080 });
    await signIn(page, 'ada', '2468');
    assert.equal(pathOf(page), '/dashboard');
    await page.getByText(/Good (morning|noon|afternoon|evening), Ada/).waitFor();
    await sidebar(page).waitFor();

    const items = await sidebar(page).getByRole('link').evaluateAll((links) =>
      links.map((a) => ({ name: a.getAttribute('aria-label') ?? a.textContent, href: a.getAttribute('href') })),
    );
    assert.deepEqual(
      items.map((i) => i.name),
      ['Dashboard', 'Inventory', 'Point of Sale', 'Prescriptions', 'Customers', 'Procurement', 'Expenses', 'Reports', 'Activity Log', 'Settings'],
    );
    for (const item of items) {
      await sidebar(page).getByRole('link', { name: item.name, exact: true }).click();
      if (item.href === '/settings') {
        // The settings screen draws its own layout: no sidebar, no header.
        await page.getByRole('navigation', { name: 'Settings' }).waitFor();
        assert.equal(pathOf(page), '/settings/general');
        assert.equal(await sidebar(page).count(), 0);
        continue;
      }
      await page.waitForURL((url) => url.pathname === item.href);
      await page.locator('main h1').first().waitFor();
      assert.equal(await sidebar(page).getByRole('link', { name: item.name, exact: true }).getAttribute('aria-current'), 'page');
      // Focus follows to the new page's heading (the dashboard is where the walk starts: no change).
      if (item.href !== '/dashboard') await page.waitForFunction(() => document.activeElement?.tagName === 'H1', null, { timeout: 2000 });
    }
    assert.deepEqual(problems, []);
    await context.close();
  });

  it('locks on Ctrl+L, draws nothing of the page behind, and opens again with the PIN', async () => {
    const { page, context, problems } = await openPage(browser);
    await signIn(page, 'ada', '2468');
    await page.goto(`${server.base}/customers`);
    await page.getByRole('heading', { level: 1, name: 'Customer Management' }).waitFor();
    await page.keyboard.press('Control+l');
    await page.getByRole('heading', { level: 1, name: 'Welcome back, Ada' }).waitFor();
    assert.equal(await page.getByRole('heading', { name: 'Customer Management' }).count(), 0);
    assert.equal(await sidebar(page).count(), 0);
    // A reload keeps the lock: it is the device's, not the page's.
    await page.reload();
    await page.getByRole('heading', { level: 1, name: 'Welcome back, Ada' }).waitFor();
    await page.keyboard.type('2468');
    await page.getByRole('heading', { level: 1, name: 'Customer Management' }).waitFor();
    assert.deepEqual(problems, []);
    await context.close();
  });
});

describe('the frame for a cashier', () => {
  it('lists fewer items and sends screens typed by hand away before they draw', async () => {
    const { page, context } = await openPage(browser);
    await watchHeadings(context);
    await signIn(page, 'cara', '1357');
    const names = await sidebar(page).getByRole('link').evaluateAll((links) => links.map((a) => a.getAttribute('aria-label') ?? a.textContent));
    assert.deepEqual(names, ['Dashboard', 'Inventory', 'Point of Sale', 'Prescriptions', 'Customers', 'Expenses', 'Daily Close']);

    await page.goto(`${server.base}/settings/staff`);
    await page.getByRole('navigation', { name: 'Settings' }).waitFor();
    await page.waitForURL((url) => url.pathname === '/settings/general');
    await page.goto(`${server.base}/procurement/new`);
    await page.waitForURL((url) => url.pathname === '/dashboard');
    await page.getByText("You don't have permission to access this page").waitFor();
    const drawn = await page.evaluate(() => window.__headings);
    assert.ok(!drawn.includes('Staff'), `drawn: ${drawn.join(', ')}`);
    assert.ok(!drawn.includes('Create Purchase Order'), `drawn: ${drawn.join(', ')}`);
    await context.close();
  });
});

describe('the layout', () => {
  const sizes = [
    [1920, 1080],
    [1200, 800],
    [1024, 600],
    [390, 844],
  ];
  it('keeps the sidebar on wide windows and the bottom bar with More on a phone', async () => {
    const { page, context, problems } = await openPage(browser);
    await signIn(page, 'ada', '2468');
    for (const [width, height] of sizes) {
      await page.setViewportSize({ width, height });
      await page.goto(`${server.base}/inventory/catalog`);
      await page.getByRole('heading', { level: 1, name: 'Product Catalog' }).waitFor();
      const narrow = width < 768;
      assert.equal(await sidebar(page).isVisible(), !narrow, `${width}x${height} sidebar`);
      assert.equal(await page.getByRole('navigation', { name: 'Quick navigation' }).isVisible(), narrow, `${width}x${height} bottom bar`);
      const overflow = await page.evaluate(() => document.documentElement.scrollWidth - window.innerWidth);
      assert.ok(overflow <= 0, `${width}x${height} scrolls sideways by ${overflow}px`);
      await page.screenshot({ path: join(shots, `frame-${width}x${height}.png`) });
      if (width === 1920) {
        await page.getByRole('button', { name: 'Pin sidebar open' }).click();
        await page.getByRole('button', { name: 'Collapse sidebar' }).waitFor();
        await page.waitForTimeout(300);
        await page.screenshot({ path: join(shots, 'frame-1920x1080-expanded.png') });
        await page.getByRole('button', { name: 'Collapse sidebar' }).click();
      }
    }
    await page.getByRole('button', { name: 'More' }).click();
    const drawer = page.getByRole('dialog', { name: 'More' });
    await drawer.waitFor();
    await page.waitForTimeout(400);
    await page.screenshot({ path: join(shots, 'frame-390x844-more.png') });
    await drawer.getByRole('link', { name: 'Reports' }).click();
    await page.waitForURL((url) => url.pathname === '/reports');
    await page.getByRole('heading', { level: 1, name: 'Reporting Center' }).waitFor();
    assert.deepEqual(problems, []);
    await context.close();
  });
});
