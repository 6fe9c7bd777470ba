#!/usr/bin/env node
// Route changes inside the application frame, in Debian's Chromium against
// the real core behind `kelvane --serve`. Reports, asserts nothing.
//
//   node bench/route_change/route_change.mjs [--changes N]   (KELVANE_BIN as for tests/e2e)
//
// * route change: a click on a sidebar item to the first frame painted with
//   the new page's heading (a new <h1> in <main>, then the next animation
//   frame), measured inside the page; median and p90 over N changes (50),
//   and the median of the first visit of each page.
// * floor, in the same page and run: the same click-to-paint with the
//   frame's work reduced to the bare minimum a route change needs, one bridge
//   round trip (system.ping) and a swap of <main>'s heading, then the next
//   animation frame. Reported with the ratio frame / floor.
// * idle: bridge requests during 5 s on the dashboard with nothing touched
//   (the clock redraws every second and must not call the core).
import { launchBrowser, openPage, seedStoreAndUser, startServer } from '../../tests/e2e/harness.mjs';
import { measureFloor, measureRouteChanges, report } from './in_page.mjs';

const changes = Number(process.argv[process.argv.indexOf('--changes') + 1]) || 50;

const server = await startServer();
const browser = await launchBrowser();
try {
  seedStoreAndUser(server, { role: 'admin', pin: '2468' });
  const { page } = await openPage(browser);
  await page.setViewportSize({ width: 1200, height: 800 });
  await page.goto(`${server.base}/login?mode=new#token=${server.token}`);
  await page.getByLabel('Username or Email').pressSequentially('ada');
  await page.getByLabel('PIN', { exact: true }).pressSequentially('2468');
  await page.getByRole('button', { name: 'Authorize Entry' }).click();
  await page.getByRole('heading', { level: 1, name: 'Dashboard' }).waitFor();
  await page.waitForTimeout(500);

  let requests = 0;
  page.on('request', (r) => {
    if (r.method() === 'POST') requests += 1;
  });
  await page.waitForTimeout(5000);
  const idleRequests = requests;

  const frame = await page.evaluate(measureRouteChanges, changes);
  const floor = await page.evaluate(measureFloor, changes);
  report('browser, 1200x800', changes, frame, floor);
  console.log(`idle dashboard, 5 s: ${idleRequests} bridge requests`);
} finally {
  await browser.close();
  await server.stop();
}
