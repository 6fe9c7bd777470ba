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

const changes = Number(process.argv[process.argv.indexOf('--changes') + 1]) || 50;
const median = (xs) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)];
const p90 = (xs) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length * 0.9)];
const ms = (x) => `${x.toFixed(1)} ms`;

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

  const frame = await page.evaluate(async (count) => {
    const nextPaint = () => new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r)));
    const links = () => [...document.querySelectorAll('nav[aria-label="Main"] a')].filter((a) => a.getAttribute('href') !== '/settings');
    const times = [];
    for (let i = 0; i < count; i += 1) {
      const all = links();
      const link = all[(i + 1) % all.length];
      const before = document.querySelector('main h1');
      const beforeText = before?.textContent;
      const t0 = performance.now();
      link.click();
      await new Promise((resolve) => {
        // React may keep the heading element and change only its text.
        const done = () => {
          const h = document.querySelector('main h1');
          if (h !== null && (h !== before || h.textContent !== beforeText)) {
            observer.disconnect();
            resolve();
          }
        };
        const observer = new MutationObserver(done);
        observer.observe(document.body, { childList: true, subtree: true, characterData: true });
        done();
      });
      await new Promise((r) => requestAnimationFrame(r));
      times.push(performance.now() - t0);
      await nextPaint();
    }
    return { times, distinct: links().length };
  }, changes);

  const floor = await page.evaluate(async (count) => {
    const { bridgeUrl } = window.__KELVANE_LOOPBACK__;
    const token = sessionStorage.getItem('kelvane_serve_token');
    const main = document.querySelector('main');
    const times = [];
    for (let i = 0; i < count; i += 1) {
      const t0 = performance.now();
      await fetch(bridgeUrl, {
        method: 'POST',
        headers: { 'Content-Type': 'application/json', 'X-Kelvane-Token': token },
        body: JSON.stringify({ command: 'system.ping', args: {} }),
      }).then((r) => r.text());
      const h1 = document.createElement('h1');
      h1.textContent = `Floor ${i}`;
      main.replaceChildren(h1);
      await new Promise((r) => requestAnimationFrame(r));
      times.push(performance.now() - t0);
    }
    return times;
  }, changes);

  const calls = await page.evaluate(async (count) => {
    const { bridgeUrl } = window.__KELVANE_LOOPBACK__;
    const token = sessionStorage.getItem('kelvane_serve_token');
    const call = async (command, args) => {
      const t0 = performance.now();
      await fetch(bridgeUrl, {
        method: 'POST',
        headers: { 'Content-Type': 'application/json', 'X-Kelvane-Token': token },
        body: JSON.stringify({ command, args }),
      }).then((r) => r.text());
      return performance.now() - t0;
    };
    const out = { ping: [], frame: [] };
    for (let i = 0; i < count; i += 1) {
      out.ping.push(await call('system.ping', {}));
      out.frame.push(await call('system.getPageFrame', { route: '/customers' }));
    }
    return out;
  }, changes);

  console.log(`bridge round trip: system.ping median ${ms(median(calls.ping))}, system.getPageFrame median ${ms(median(calls.frame))}`);
  console.log(`route change, click to the new heading painted (${changes} changes, 1200x800):`);
  const first = frame.times.slice(0, frame.distinct - 1);
  console.log(`  frame  median ${ms(median(frame.times))}, p90 ${ms(p90(frame.times))}`);
  console.log(`         first visits (${first.length}, each page drawn for the first time) median ${ms(median(first))}`);
  console.log(`  floor  median ${ms(median(floor))}, p90 ${ms(p90(floor))} (one bridge round trip and a heading swap)`);
  console.log(`  ratio  x${(median(frame.times) / median(floor)).toFixed(2)}`);
  console.log(`idle dashboard, 5 s: ${idleRequests} bridge requests`);
} finally {
  await browser.close();
  await server.stop();
}
