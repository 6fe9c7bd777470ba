// The landed screens with the keyboard alone, against the real core: signing
// in, each settings tab opened from the navigation, a save by Enter, a
// switch, "Edit" and its form, the Roles table, a dialog and a purchase
// order's steps. After every
// step the test asks where focus is: a control that saves, toggles or
// closes must leave it on a control the user can go on from, never on
// <body>. Each route is also checked with axe (tests/e2e/axe.mjs).
import assert from 'node:assert/strict';
import { describe, it } from 'node:test';
import { checkA11y } from './axe.mjs';
import { cliOn, openPage, withSeededDevice } from './harness.mjs';

const device = withSeededDevice({ role: 'admin', pin: '2468' });

/** What holds focus: tag, role, accessible-ish name, for readable assertions. */
function focused(page) {
  return page.evaluate(() => {
    const el = document.activeElement;
    if (el === null || el === document.body) return 'body';
    const byIds = (el.getAttribute('aria-labelledby') ?? '')
      .split(' ')
      .map((id) => document.getElementById(id)?.textContent ?? '')
      .join(' ');
    const wrapping = el.labels?.[0];
    // A label that wraps its field names it by its text span; the field's own text (options) is not the name.
    const labelText = wrapping ? (wrapping.querySelector('span:not([aria-hidden])')?.textContent ?? wrapping.textContent ?? '') : '';
    const name = (el.getAttribute('aria-label') ?? (byIds.trim() || labelText)).trim();
    const label = name !== '' ? name : (el.textContent ?? '').trim().slice(0, 60);
    return `${el.tagName.toLowerCase()}${el.getAttribute('role') ? `[${el.getAttribute('role')}]` : ''}: ${label}`;
  });
}

/** Waits out any save, then says what holds focus (focus is lost 20–60 ms after a bad save). */
async function focusAfterSettling(page) {
  await page.waitForTimeout(300);
  return focused(page);
}

/** Presses Tab (or Shift+Tab) until `matches(description)`; fails after `limit` presses. */
async function tabTo(page, matches, { back = false, limit = 60 } = {}) {
  for (let i = 0; i < limit; i++) {
    await page.keyboard.press(back ? 'Shift+Tab' : 'Tab');
    const now = await focused(page);
    if (await matches(now)) return now;
  }
  throw new Error(`Tab never reached the control (last: ${await focused(page)})`);
}

/** A page of the signed-in user (the session is the core's) on a settings tab, its heading shown. */
async function openTab(page, address, heading) {
  await page.goto(`${device.server.base}/settings/${address}`);
  await page.getByRole('heading', { level: 1, name: heading }).waitFor();
}

async function signedInPage() {
  const opened = await openPage(device.browser);
  await opened.page.goto(device.server.url);
  await opened.page.waitForURL(/\/(login|dashboard)/);
  return opened;
}

const settingsNav = (page) => page.getByRole('navigation', { name: 'Settings' });

describe('keyboard only', () => {
  // First, while no one is signed in: the sign-in page sends a signed-in visitor on.
  it('moves between the Login and Setup tabs with the arrow keys, one Tab stop for both', async () => {
    const { page, context } = await openPage(device.browser);
    await page.goto(device.server.url);
    await page.getByRole('heading', { level: 1, name: 'Sign In' }).waitFor();
    await page.getByRole('tab', { name: 'Login' }).focus();
    await page.keyboard.press('ArrowRight');
    await page.waitForURL(/tab=setup/);
    assert.equal(await focused(page), 'button[tab]: Setup');
    await page.getByRole('tabpanel', { name: 'Setup' }).waitFor();
    await checkA11y(page, 'sign-in: setup tab');
    await page.keyboard.press('ArrowLeft');
    await page.waitForURL((url) => !url.search.includes('tab=setup'));
    assert.equal(await focused(page), 'button[tab]: Login');
    await page.keyboard.press('Tab');
    assert.notEqual(await focused(page), 'button[tab]: Setup', 'the tab list is one Tab stop');
    await context.close();
  });

  it('signs in: a refused PIN keeps focus in the form, the right one reaches the dashboard', async () => {
    const { page, context, problems } = await openPage(device.browser);
    await page.goto(device.server.url);
    await page.getByRole('heading', { level: 1, name: 'Sign In' }).waitFor();
    await checkA11y(page, 'sign-in');

    assert.equal(await focused(page), 'input: Username or Email');
    await page.keyboard.type('ada');
    await page.keyboard.press('Tab');
    assert.equal(await focused(page), 'input: PIN');
    await page.keyboard.type('1357');
    await page.keyboard.press('Enter');
    await page.getByText('Invalid credentials. Please try again.').waitFor();
    assert.equal(await focusAfterSettling(page), 'input: PIN');

    await page.keyboard.type('2468');
    await page.keyboard.press('Enter');
    await page.waitForURL(`${device.server.base}/dashboard`);
    assert.deepEqual(problems, []);
    await context.close();
  });

  // Signing in mounts the frame with the dashboard; focus used to stay on <body>.
  it('after signing in, gives focus to the dashboard heading', async () => {
    const { page, context } = await signedInPage();
    await page.goto(`${device.server.base}/login?mode=new`);
    await page.getByLabel('Username or Email').pressSequentially('ada');
    await page.keyboard.press('Tab');
    await page.keyboard.type('2468');
    await page.keyboard.press('Enter');
    await page.waitForURL(`${device.server.base}/dashboard`);
    assert.equal(await focusAfterSettling(page), 'h1: Dashboard');
    await context.close();
  });

  it('opens each settings tab from the navigation: focus on its heading, the navigation kept', async () => {
    const { page, context, problems } = await signedInPage();
    await openTab(page, 'general', 'General');
    // A first visit puts focus on the page's heading, not on <body>.
    assert.equal(await focusAfterSettling(page), 'h1: General');
    await checkA11y(page, 'settings: general');

    // The tabs the user may open come with the core's answer, which can follow the heading.
    await settingsNav(page).getByRole('link', { name: 'Roles' }).waitFor();
    const labels = await settingsNav(page).getByRole('link').allTextContents();
    assert.ok(labels.includes('Alerts') && labels.includes('Roles'), `tabs: ${labels.join(', ')}`);
    for (const label of labels) {
      if (label === 'General') continue;
      // Back from the heading into the navigation, to the tab's link.
      await tabTo(page, (now) => now === `a: ${label}`, { back: true });
      // (The narrow-width check draws the wide navigation anew, so take it here.)
      await page.evaluate(() => {
        window.__settingsNav = document.querySelector('nav[aria-label="Settings"]');
      });
      await page.keyboard.press('Enter');
      await page.waitForFunction(() => document.activeElement?.tagName === 'H1');
      const heading = await focused(page);
      assert.match(heading, /^h1: /, `after opening ${label}`);
      assert.equal(
        await page.evaluate(() => document.querySelector('nav[aria-label="Settings"]') === window.__settingsNav),
        true,
        `the navigation was drawn anew when ${label} opened`,
      );
      assert.equal(await page.getByRole('link', { name: label, exact: true }).getAttribute('aria-current'), 'page');
      await checkA11y(page, `settings: ${label}`);
    }
    assert.deepEqual(problems, []);
    await context.close();
  });

  it('saves with Enter and keeps focus: Alerts days, a switch, Edit and its form', async () => {
    const { page, context, problems } = await signedInPage();

    // Alerts: Enter in the days field saves, focus stays in the field.
    await openTab(page, 'alerts', 'Alerts');
    await tabTo(page, (now) => now === 'input: Days before expiry to warn');
    await page.keyboard.press('Control+A');
    await page.keyboard.type('45');
    await page.keyboard.press('Enter');
    await page.getByText('Alert preferences updated').waitFor();
    assert.equal(await focusAfterSettling(page), 'input: Days before expiry to warn');
    await checkA11y(page, 'settings: alerts, after a save (a notice showing)');
    await page.reload();
    await page.getByRole('heading', { level: 1, name: 'Alerts' }).waitFor();
    await page.waitForFunction(() => document.querySelector('input[type="number"]')?.value === '45');

    // Register Configs: Space on a switch saves it, focus stays on the switch.
    await openTab(page, 'register-configs', 'Register Configs');
    await tabTo(page, (now) => now.startsWith('button[switch]') && now.includes('Require Sale Notes'));
    await page.keyboard.press('Space');
    await page.getByRole('switch', { name: 'Require Sale Notes', checked: true }).waitFor();
    assert.match(await focusAfterSettling(page), /^button\[switch\]/);
    assert.deepEqual(cliOn(device.server, 'sql', "SELECT require_sale_notes FROM stores WHERE id = 'store-e2e'"), [{ require_sale_notes: 1 }]);

    // General: Edit opens the form on its first field; Enter saves; focus goes back to Edit.
    await openTab(page, 'general', 'General');
    await tabTo(page, (now) => now === 'button: Edit');
    await page.keyboard.press('Enter');
    assert.equal(await focusAfterSettling(page), 'select: Currency');
    await checkA11y(page, 'settings: general, editing');
    await page.keyboard.press('Tab');
    assert.equal(await focused(page), 'input: VAT Percentage (%)');
    await page.keyboard.press('Control+A');
    await page.keyboard.type('7.5');
    await page.keyboard.press('Enter');
    await page.getByText('Regional settings updated').waitFor();
    assert.equal(await focusAfterSettling(page), 'button: Edit');

    // Business Info: the pencil opens the form on Business Name; Enter saves; focus back on the pencil.
    await openTab(page, 'business-info', 'Business Info');
    await tabTo(page, (now) => now === 'button: Edit business information');
    await page.keyboard.press('Enter');
    assert.equal(await focusAfterSettling(page), 'input: Business Name');
    await page.keyboard.press('End');
    await page.keyboard.type(' Ikeja');
    await page.keyboard.press('Enter');
    await page.getByText('Store profile updated').waitFor();
    assert.equal(await focusAfterSettling(page), 'button: Edit business information');
    assert.deepEqual(cliOn(device.server, 'sql', "SELECT name FROM stores WHERE id = 'store-e2e'"), [{ name: 'E2E Pharmacy Ikeja' }]);

    // The colour presets are one Tab stop; the arrow keys choose.
    await openTab(page, 'general', 'General');
    const first = await tabTo(page, () => isPreset(page));
    await page.keyboard.press('ArrowRight');
    const second = await focused(page);
    assert.notEqual(second, first);
    // Chosen once the store has it: the radio stays checked and focused.
    await page.waitForFunction(() => document.activeElement?.checked === true);
    assert.equal(await focusAfterSettling(page), second);
    await page.keyboard.press('Tab');
    assert.equal(await isPreset(page), false, 'Tab left the colour presets in one press');
    assert.deepEqual(problems, []);
    await context.close();
  });

  it('walks the Roles table with the arrow keys as one Tab stop, ticks a box and keeps focus on it', async () => {
    const { page, context, problems } = await signedInPage();
    await openTab(page, 'roles', 'Roles & Permissions');
    await page.getByRole('table').waitFor();
    await checkA11y(page, 'settings: roles');

    const inTable = () => page.evaluate(() => document.activeElement?.closest('table') !== null);
    await tabTo(page, (now) => now === 'button: Copy Group');
    await page.keyboard.press('Tab');
    assert.equal(await inTable(), true, 'Tab after Copy Group enters the table');
    await page.keyboard.press('Tab');
    assert.equal(await inTable(), false, 'one more Tab leaves the table');
    await page.keyboard.press('Shift+Tab');
    assert.equal(await inTable(), true);

    // Down from the header row to the first category's box, then right to a box the editor may change.
    await page.keyboard.press('Control+Home');
    let box = '';
    for (let i = 0; i < 40 && !box.startsWith('input: '); i++) {
      await page.keyboard.press('ArrowDown');
      box = await focused(page);
    }
    for (let i = 0; i < 10; i++) {
      const changeable = await page.evaluate(
        () => document.activeElement instanceof HTMLInputElement && !document.activeElement.disabled && !document.activeElement.closest('th'),
      );
      if (changeable) break;
      await page.keyboard.press('ArrowRight');
    }
    const before = await page.evaluate(() => document.activeElement.checked);
    const name = await focused(page);
    await page.keyboard.press('Space');
    await page.waitForFunction((was) => document.activeElement?.checked === !was && !document.querySelector('table[aria-busy="true"]'), before);
    assert.equal(await focusAfterSettling(page), name);

    // New Group: opens on its name, Escape closes it, focus back on New Group.
    await tabTo(page, (now) => now === 'button: New Group', { back: true });
    await page.keyboard.press('Enter');
    await page.getByRole('dialog').waitFor();
    assert.equal(await focused(page), 'input: Group name');
    await checkA11y(page, 'settings: roles, New Group dialog');
    await page.keyboard.press('Escape');
    await page.getByRole('dialog').waitFor({ state: 'detached' });
    assert.equal(await focusAfterSettling(page), 'button: New Group');
    assert.deepEqual(problems, []);
    await context.close();
  });

  it('marks an order as sent and opens its receipt, focus moving on to the next step each time', async () => {
    const call = (command, args) => cliOn(device.server, '--store', 'store-e2e', '--user', 'user-ada', 'call', command, JSON.stringify(args));
    const { id: productId } = call('inventory.createProduct', {
      data: { name: 'Keyboard Caps', selling_price: 100, reorder_level: 1, base_unit: 'Capsule', units_per_bulk: 1 },
    });
    const { orderId } = call('procurement.createPurchaseOrder', { supplierId: '__self__', type: 'standard', lines: [{ productId, bulkQuantity: 2, unitCost: 50 }] });
    const { page, context, problems } = await signedInPage();
    await page.goto(`${device.server.base}/procurement?selected=${orderId}`);
    await page.getByRole('button', { name: 'Mark as Sent' }).waitFor();
    await tabTo(page, (now) => now === 'button: Mark as Sent');
    await page.keyboard.press('Enter');
    await page.getByText('Order marked as sent!').waitFor();
    // The pressed button is gone: focus is on what comes next, not on the page.
    assert.equal(await focusAfterSettling(page), 'button: Receive Goods');
    await page.keyboard.press('Enter');
    await page.getByRole('dialog', { name: 'Receive Goods' }).waitFor();
    assert.match(await focused(page), /^input: Qty Received/);
    await page.keyboard.press('Escape');
    await page.getByRole('dialog').waitFor({ state: 'detached' });
    assert.equal(await focusAfterSettling(page), 'button: Receive Goods');
    assert.deepEqual(problems, []);
    await context.close();
  });
});

function isPreset(page) {
  return page.evaluate(() => document.activeElement?.getAttribute('name') === 'theme-preset');
}
