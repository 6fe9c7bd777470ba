// What a new user meets first, in a real browser against the real core: the
// start address, a tab opened without the run's token, and the business
// details form with the core's field errors beside their fields.
import assert from 'node:assert/strict';
import { after, before, describe, it } from 'node:test';
import { checkA11y } from './axe.mjs';
import { launchBrowser, openPage, seedStoreAndUser, startServer } from './harness.mjs';

let server;
let browser;

before(async () => {
  server = await startServer();
  seedStoreAndUser(server, { role: 'admin', pin: '2468' });
  browser = await launchBrowser();
});

after(async () => {
  await browser?.close();
  await server?.stop();
});

// The session lives in the core, so a later tab finds the user signed in already.
async function signIn(page) {
  await page.goto(server.url);
  await page.waitForURL(/\/(login|dashboard)$/);
  if (new URL(page.url()).pathname === '/dashboard') return;
  await page.getByLabel('Username or Email').pressSequentially('ada');
  await page.getByLabel('PIN', { exact: true }).pressSequentially('2468');
  await page.getByRole('button', { name: 'Authorize Entry' }).click();
  await page.waitForURL(`${server.base}/dashboard`);
}

describe('the start address', () => {
  // "/" once listed every route with its raw path.
  it('sends a visitor to sign-in and a signed-in user to the dashboard, listing no routes', async () => {
    const { page, context, problems } = await openPage(browser);
    await page.goto(server.url);
    await page.waitForURL(`${server.base}/login`);
    assert.equal(await page.getByText('/inventory/ledger').count(), 0);

    await signIn(page);
    await page.goto(`${server.base}/`);
    await page.waitForURL(`${server.base}/dashboard`);
    assert.equal(await page.getByRole('heading', { level: 1 }).textContent(), 'Dashboard');
    assert.deepEqual(problems, []);
    await context.close();
  });
});

describe('a tab without the token', () => {
  // It showed "Database Error" with a reset whose confirmation promised to delete the database.
  it('says to open the address kelvane --serve printed and offers no reset', async () => {
    const { page, context } = await openPage(browser);
    await page.goto(`${server.base}/settings/general`);
    await page.getByRole('heading', { level: 1, name: 'Open Kelvane from its own address' }).waitFor();
    await checkA11y(page, 'a tab without the token');
    assert.equal(await page.getByText('kelvane --serve').count(), 1);
    assert.equal(await page.getByRole('button').count(), 0);
    assert.equal(await page.getByText('Database Error').count(), 0);
    assert.equal(await page.getByText('Missing or wrong X-Kelvane-Token').count(), 0);
    await context.close();
  });

  it('says the same when the token it holds is refused', async () => {
    const { page, context } = await openPage(browser);
    await page.goto(`${server.base}/#token=not-the-token`);
    await page.getByRole('heading', { level: 1, name: 'Open Kelvane from its own address' }).waitFor();
    assert.equal(await page.getByRole('button', { name: 'Reset App Data' }).count(), 0);
    await context.close();
  });
});

describe('the business details', () => {
  it('show the core’s refusals beside their fields and wrap long text inside the card', async () => {
    const { page, context } = await openPage(browser);
    await page.setViewportSize({ width: 1100, height: 800 });
    await signIn(page);
    await page.goto(`${server.base}/settings/business-info`);
    const card = page.getByRole('region', { name: 'Business Information' });
    await card.getByRole('button', { name: 'Edit business information' }).click();

    const email = card.getByLabel('Email');
    await email.fill('not-an-email');
    await page.getByRole('button', { name: 'Save Changes' }).click();
    await card.getByText('Enter a valid email address, like name@example.com').waitFor();
    assert.equal(await email.getAttribute('aria-invalid'), 'true');
    await checkA11y(page, 'settings: business info, a field refused');

    // A long address within the limit is saved and shown wrapped inside the card.
    await email.fill('ada@pharmacy.ng');
    const address = 'Plot 14, Ikeja Industrial Estate, '.repeat(8).trim();
    await card.getByLabel('Address').fill(address);
    await page.getByRole('button', { name: 'Save Changes' }).click();
    await page.getByText('Store profile updated').waitFor();
    const shown = card.getByText(address);
    const [text, box] = await Promise.all([shown.boundingBox(), card.boundingBox()]);
    assert.ok(text.x + text.width <= box.x + box.width, `the address ends at ${text.x + text.width}, the card at ${box.x + box.width}`);
    assert.equal(await page.evaluate(() => document.documentElement.scrollWidth <= window.innerWidth), true);

    // A text file named .png is refused beside the logo.
    await page.getByLabel('Logo file').setInputFiles({ name: 'logo.png', mimeType: 'image/png', buffer: Buffer.from('Shopping list: milk, bread\n') });
    await card.getByText('This file is not an image. Choose a PNG, JPG, GIF, WebP or SVG file.').waitFor();
    assert.equal(await page.getByText('Logo updated successfully').count(), 0);
    await context.close();
  });
});
