// The catalogue screen on a store of 100 000 products (200 000 batches,
// 1 000 000 movements), measured in Debian's Chromium against the real core
// behind `kelvane --serve`:
//
//   first page   from pressing the "Catalog" tab (overview open, its figures
//                in) to the 50 rows drawn: the page's command through the
//                bridge, the core's query, the answer and the render
//   page flip    from pressing "Next" to the next page's rows drawn
//   bridge only  the same getCatalogPage call made with fetch from the page,
//                nothing drawn
//   floor        the same page as one plain SQL statement with bare sqlite3
//                calls on the same file, in this run (catalog_store_tool)
//
// and the host's memory (VmRSS / VmHWM of the kelvane process) with the
// catalogue open after the flips, and again after the overview visits.
// Prints medians and their ratios over the floor; asserts nothing.
//
//   node bench/catalog_page.mjs [--runs N]     (build kelvane, kelvane-cli and
//   catalog_store_tool first; the generated store is kept in build/bench-store/)
import { execFileSync } from 'node:child_process';
import { existsSync, mkdirSync, readFileSync } from 'node:fs';
import { dirname, join } from 'node:path';
import { cliOn, kelvaneBinary, launchBrowser, openPage, REPO, startServer } from '../tests/e2e/harness.mjs';

const runs = Number(process.argv[process.argv.indexOf('--runs') + 1]) || 9;
const bin = dirname(kelvaneBinary());
const tool = join(bin, 'catalog_store_tool');
const cached = join(REPO, 'build/bench-store/catalog.db');

const median = (values) => [...values].sort((a, b) => a - b)[Math.floor(values.length / 2)];
const fmt = (ms) => `${ms.toFixed(2)} ms`;

if (!existsSync(cached)) {
  mkdirSync(dirname(cached), { recursive: true });
  const started = Date.now();
  const made = execFileSync(tool, ['generate', cached], { encoding: 'utf8' });
  console.log(`generated ${made.trim()} in ${((Date.now() - started) / 1000).toFixed(1)} s`);
}

const server = await startServer({ database: cached });
const db = server.db;
const base = server.base;
const cli = (...args) => cliOn(server, ...args);
const { hash } = cli('call', 'identity.hashPin', JSON.stringify({ pin: '2468' }));
cli('sql', "UPDATE users SET pin = ? WHERE username = 'owner'", JSON.stringify([hash]));

function memory() {
  const status = readFileSync(`/proc/${server.pid}/status`, 'utf8');
  const kb = (key) => Number(new RegExp(`${key}:\\s+(\\d+)`).exec(status)?.[1] ?? 0);
  return { rssMb: kb('VmRSS') / 1024, peakMb: kb('VmHWM') / 1024 };
}

// Resolves with the milliseconds from `act` (run in the page) to the moment
// the catalogue table holds 50 rows whose first row differs from `before`
// (`total`), and when the page's getCatalogPage call left (`sent`) and came
// back (`answered`), so the time before the call and after it can be told
// apart from the core's share.
const TIMED = `(async ({ act, before }) => {
  const rows = () => document.querySelectorAll('table[aria-label="Products"] tbody tr');
  const done = () => rows().length === 50 && rows()[0].textContent !== before;
  const start = performance.now();
  const plain = window.fetch;
  let sent = null;
  let answered = null;
  window.fetch = async (url, init) => {
    const mine = sent === null && String(init?.body ?? '').includes('"inventory.getCatalogPage"');
    if (mine) sent = performance.now() - start;
    const response = await plain(url, init);
    if (mine) answered = performance.now() - start;
    return response;
  };
  const finished = new Promise((resolve) => {
    const observer = new MutationObserver(() => {
      if (!done()) return;
      observer.disconnect();
      window.fetch = plain;
      resolve({ total: performance.now() - start, sent, answered });
    });
    observer.observe(document.body, { subtree: true, childList: true, characterData: true });
  });
  if (act === 'catalog') document.querySelector('a[href="/inventory/catalog"]').click();
  else [...document.querySelectorAll('button')].find((b) => b.textContent === 'Next').click();
  return finished;
})`;

let browser;
try {
  const before = memory();
  browser = await launchBrowser();
  const { page } = await openPage(browser);
  await page.goto(server.url);
  await page.getByLabel('Username or Email').pressSequentially('owner');
  await page.getByLabel('PIN', { exact: true }).pressSequentially('2468');
  await page.getByRole('button', { name: 'Authorize Entry' }).click();
  await page.getByRole('heading', { level: 1, name: 'Dashboard' }).waitFor();

  // Page flips first, with nothing but the catalogue opened since sign-in.
  await page.goto(`${server.base}/inventory/catalog`);
  await page.locator('table[aria-label="Products"] tbody tr').nth(49).waitFor({ timeout: 120000 });
  const flips = [];
  for (let i = 0; i < runs; i += 1) {
    const top = await page.evaluate(() => document.querySelector('table[aria-label="Products"] tbody tr')?.textContent ?? null);
    flips.push(await page.evaluate(`${TIMED}({ act: 'next', before: ${JSON.stringify(top)} })`));
  }
  const catalogueOpen = memory();
  const heapMb = await page.evaluate(() => (performance.memory ? performance.memory.usedJSHeapSize / 1048576 : null));

  const first = [];
  for (let i = 0; i < runs; i += 1) {
    // A fresh page each time, so no answer is cached in the page; the
    // overview's own figures are in before the tab is pressed.
    await page.goto(`${server.base}/inventory/overview`);
    await page.getByRole('list', { name: 'Stock figures' }).waitFor({ timeout: 120000 });
    first.push(await page.evaluate(`${TIMED}({ act: 'catalog', before: null })`));
  }
  const bridge = [];
  for (let i = 0; i < runs; i += 1) {
    bridge.push(
      await page.evaluate(async (offset) => {
        const headers = { 'Content-Type': 'application/json', 'X-Kelvane-Token': sessionStorage.getItem('kelvane_serve_token') };
        const body = JSON.stringify({ command: 'inventory.getCatalogPage', args: { sort: 'created_at', direction: 'desc', offset, limit: 50 } });
        const start = performance.now();
        const answer = await (await fetch(window.__KELVANE_LOOPBACK__.bridgeUrl, { method: 'POST', headers, body })).json();
        if (!answer.ok || answer.ok.rows.length !== 50) throw new Error(JSON.stringify(answer).slice(0, 300));
        return performance.now() - start;
      }, 50 * (i % 5)),
    );
  }
  const afterOverview = memory();
  const floor = JSON.parse(execFileSync(tool, ['floor', db, String(Math.max(runs, 20))], { encoding: 'utf8' }));

  const totals = (list) => list.map((t) => t.total);
  const rows = [
    ['first page (tab press to rows drawn)', median(totals(first)), floor.firstPageMs],
    ['page flip (Next to rows drawn)', median(totals(flips)), floor.flipMs],
    ['getCatalogPage through the bridge only', median(bridge), floor.firstPageMs],
  ];
  console.log(`\ncatalogue of 100 000 products, ${runs} runs each, medians (goal: under 50 ms from the page)`);
  console.log(`${'case'.padEnd(44)} ${'measured'.padStart(12)} ${'floor SQL'.padStart(12)} ${'ratio'.padStart(8)}`);
  for (const [name, ms, floorMs] of rows)
    console.log(`${name.padEnd(44)} ${fmt(ms).padStart(12)} ${fmt(floorMs).padStart(12)} ${(ms / floorMs).toFixed(1).padStart(7)}x`);
  // Where the page's time goes around the call; a stage the page did not reach reads "-".
  const stage = (list, pick) => {
    const values = list.map(pick).filter((v) => Number.isFinite(v));
    return values.length === list.length ? fmt(median(values)) : '-';
  };
  for (const [name, list] of [['first page', first], ['page flip', flips]])
    console.log(
      `${name}: press to call sent ${stage(list, (t) => t.sent)}, call in flight ${stage(list, (t) => t.answered - t.sent)}, ` +
        `answer to rows drawn ${stage(list, (t) => t.total - t.answered)}`,
    );
  console.log(`\nhost memory (kelvane --serve): ${before.rssMb.toFixed(1)} MB RSS at start`);
  console.log(`  with the catalogue open after ${runs} page flips: ${catalogueOpen.rssMb.toFixed(1)} MB RSS (peak ${catalogueOpen.peakMb.toFixed(1)} MB)`);
  console.log(`  after ${runs} visits of the overview: ${afterOverview.rssMb.toFixed(1)} MB RSS (peak ${afterOverview.peakMb.toFixed(1)} MB)`);
  if (heapMb !== null) console.log(`page JS heap with the catalogue open: ${heapMb.toFixed(1)} MB`);
} finally {
  await browser?.close();
  await server.stop();
}
