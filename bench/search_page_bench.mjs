// Product search from the page: the same 70 keystrokes as search_bench.cpp,
// each sent through the loopback bridge to the core's pos.searchProducts,
// beside its floor run in the same page: a plain JavaScript rendering of the
// same ranking over the same 100 000 products (forms prepared once, then
// scored, sorted and cut per keystroke), as a page that ranks by itself would.
// Prints the median and 95th percentile of one keystroke for both and the
// ratio. Run: KELVANE_BIN=build/bin/kelvane node bench/search_page_bench.mjs
import { launchBrowser, openPage, seedStoreAndUser, startServer, cliOn } from '../tests/e2e/harness.mjs';

const QUERIES = ['paracetamol', 'amox 500', 'vitc', 'kavo', 'metfromin', 'cipro', 'artem lum', '6150000', 'lorat', 'ibuprofn', 'zinc sul', 'omeprazol'];
const KEYSTROKES = QUERIES.flatMap((q) => [...q].map((_, i) => q.slice(0, i + 1))).slice(0, 70);
const SYLLABLES = ['ka', 'vo', 'ri', 'len', 'mar', 'zo', 'tel', 'pha', 'nu', 'dex', 'cor', 'li', 'sa', 'bri', 'tan', 'mo', 'quin', 'ver', 'gal', 'ox', 'ne', 'pro', 'fen', 'ra'];
const GENERICS = ['paracetamol', 'ibuprofen', 'amoxicillin', 'ciprofloxacin', 'metformin', 'loratadine', 'omeprazole', 'vitamin c', 'zinc sulphate', 'artemether lumefantrine', 'amlodipine', 'cetirizine'];
const STRENGTHS = ['500mg', '250mg', '10mg'];
const COUNT = 100000;

// The same catalogue in SQL (written into the core) and in JavaScript (the floor's list).
function catalogueSql() {
  const values = (list) => list.map((v, k) => `(${k}, '${v}')`).join(', ');
  return (
    `WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n WHERE i < ${COUNT - 1}), ` +
    `s(k, v) AS (VALUES ${values(SYLLABLES)}), g(k, v) AS (VALUES ${values(GENERICS)}), t(k, v) AS (VALUES ${values(STRENGTHS)}) ` +
    'INSERT INTO products (id, name, generic_name, barcode, store_id, selling_price) ' +
    "SELECT 'p' || n.i, s1.v || s2.v || s3.v || ' ' || g.v || ' ' || t.v || ' tablet', g.v, '615' || printf('%010d', n.i), 'store-e2e', 100 " +
    'FROM n JOIN g ON g.k = n.i % 12 JOIN s s1 ON s1.k = (n.i / 12) % 24 JOIN s s2 ON s2.k = (n.i / 288) % 24 ' +
    'JOIN s s3 ON s3.k = (n.i / 6912) % 24 JOIN t ON t.k = (n.i / 12) % 3'
  );
}

const server = await startServer();
let browser;
try {
  seedStoreAndUser(server, { role: 'manager', pin: '2468' });
  cliOn(server, 'sql', catalogueSql());
  browser = await launchBrowser();
  const { page } = await openPage(browser);
  await page.goto(server.url);
  await page.getByRole('heading', { level: 1, name: 'Sign In' }).waitFor();
  await page.getByLabel('Username or Email').pressSequentially('ada');
  await page.getByLabel('PIN', { exact: true }).pressSequentially('2468');
  await page.getByRole('button', { name: 'Authorize Entry' }).click();
  await page.getByRole('heading', { level: 1, name: 'Dashboard' }).waitFor();
  await page.goto(`${server.base}/pos`);
  await page.getByRole('combobox', { name: 'Search products' }).waitFor();

  const figures = await page.evaluate(
    async ({ keystrokes, syllables, generics, strengths, count }) => {
      const bridge = window.__KELVANE_LOOPBACK__.bridgeUrl;
      const token = sessionStorage.getItem('kelvane_serve_token');
      const call = async (args) => {
        const response = await fetch(bridge, {
          method: 'POST',
          headers: { 'Content-Type': 'application/json', 'X-Kelvane-Token': token },
          body: JSON.stringify({ command: 'pos.searchProducts', args }),
        });
        return (await response.json()).ok;
      };
      const stats = (ms) => {
        const sorted = [...ms].sort((a, b) => a - b);
        return { median: sorted[Math.floor(sorted.length / 2)], p95: sorted[Math.min(sorted.length - 1, Math.floor(sorted.length * 0.95))] };
      };

      await call({ term: '' }); // the index is built before timing
      const pingStart = performance.now();
      for (let i = 0; i < 50; i++)
        await fetch(bridge, { method: 'POST', headers: { 'Content-Type': 'application/json', 'X-Kelvane-Token': token }, body: JSON.stringify({ command: 'system.ping', args: {} }) });
      const ping = (performance.now() - pingStart) / 50;
      const core = [];
      for (let round = 0; round < 3; round++)
        for (const term of keystrokes) {
          const start = performance.now();
          await call({ term, limit: 50 });
          core.push(performance.now() - start);
        }

      // The floor: the same ranking in the page.
      const products = [];
      for (let i = 0; i < count; i++) {
        const b = Math.floor(i / 12);
        const brand = syllables[b % 24] + syllables[Math.floor(i / 288) % 24] + syllables[Math.floor(i / 6912) % 24];
        products.push({ id: `p${i}`, name: `${brand} ${generics[i % 12]} ${strengths[b % 3]} tablet`, generic: generics[i % 12], barcode: `615${String(i).padStart(10, '0')}` });
      }
      const squash = (s) => s.replace(/[^a-z0-9]/g, '');
      const forms = products.map((p) => {
        const name = p.name.toLowerCase(), generic = p.generic.toLowerCase(), barcode = p.barcode.toLowerCase();
        return { p, name, generic, barcode, nameWords: name.split(/\s+/), genericWords: generic.split(/\s+/), sqName: squash(name), sqGeneric: squash(generic), sqWords: name.split(/\s+/).map(squash) };
      });
      const lev = (a, b) => {
        const row = Array.from({ length: b.length + 1 }, (_, j) => j);
        for (let i = 1; i <= a.length; i++) {
          let diagonal = row[0];
          row[0] = i;
          for (let j = 1; j <= b.length; j++) {
            const above = row[j];
            row[j] = Math.min(above + 1, row[j - 1] + 1, diagonal + (a[i - 1] === b[j - 1] ? 0 : 1));
            diagonal = above;
          }
        }
        return row[b.length];
      };
      const rank = (typed) => {
        const t = typed.trim().toLowerCase();
        const words = t.split(/\s+/).filter(Boolean);
        const s = squash(t);
        const scored = [];
        for (const f of forms) {
          let score = 0;
          if (f.name === t || f.barcode === t || f.generic === t) score += 100;
          if (f.name.startsWith(t) || f.generic.startsWith(t)) score += 50;
          if (words.every((w) => f.name.includes(w) || f.generic.includes(w) || f.barcode.includes(w))) score += 20;
          if (score === 0 && s) {
            if (f.sqName === s || f.sqGeneric === s) score = 18;
            else if (f.sqName.startsWith(s) || f.sqGeneric.startsWith(s)) score = 14;
            else if (f.sqWords.some((w) => w.startsWith(s))) score = 12;
            else if (s.length >= 4 && (f.sqName.includes(s) || f.sqGeneric.includes(s))) score = 6;
          }
          if (score > 0) scored.push({ f, score });
        }
        if (scored.length > 0) {
          scored.sort((a, b) => b.score - a.score || a.f.p.name.localeCompare(b.f.p.name));
          return scored.slice(0, 50);
        }
        if (t.length < 4) return [];
        const allowed = t.length <= 5 ? 1 : t.length <= 8 ? 2 : 3;
        const near = [];
        for (const f of forms) {
          let best = Infinity;
          for (const c of [f.name, ...f.nameWords, f.generic, ...f.genericWords, f.barcode]) {
            const cut = c.slice(0, t.length + 2);
            if (Math.abs(cut.length - t.length) <= allowed) best = Math.min(best, lev(t, cut));
          }
          if (best <= allowed) near.push({ f, best });
        }
        near.sort((a, b) => a.best - b.best || a.f.p.name.localeCompare(b.f.p.name));
        return near.slice(0, 5);
      };
      const floor = [];
      for (let round = 0; round < 3; round++)
        for (const term of keystrokes) {
          const start = performance.now();
          rank(term);
          floor.push(performance.now() - start);
        }
      return { ping, core: stats(core), floor: stats(floor), coreTotal: core.reduce((a, b) => a + b, 0), floorTotal: floor.reduce((a, b) => a + b, 0) };
    },
    { keystrokes: KEYSTROKES, syllables: SYLLABLES, generics: GENERICS, strengths: STRENGTHS, count: COUNT },
  );
  const ms = (v) => `${v.toFixed(2)} ms`;
  console.log(`keystrokes: ${KEYSTROKES.length} x 3 rounds over ${COUNT} products`);
  console.log(`bridge round trip of system.ping: ${ms(figures.ping)}`);
  console.log(`core through the bridge  median ${ms(figures.core.median)}  p95 ${ms(figures.core.p95)}`);
  console.log(`plain JavaScript in page median ${ms(figures.floor.median)}  p95 ${ms(figures.floor.p95)}`);
  console.log(`page floor / core (total time, same page and run): ${(figures.floorTotal / figures.coreTotal).toFixed(1)}x`);
} finally {
  await browser?.close();
  await server.stop();
}
