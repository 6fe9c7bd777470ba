// The sale screen's add from the page, on a store of 100 000 products:
// pos.addToCart sent through the loopback bridge, and a product card pressed
// until the cart panel shows the new total, each beside its floor measured in
// the same page and run: the bridge's round trip of system.ping (the least any
// page call costs). Prints median and 95th percentile of each and the ratios.
// Run: KELVANE_BIN=build/bin/kelvane node bench/sale_page_bench.mjs
import { cliOn, launchBrowser, openPage, seedStoreAndUser, signInSeeded, startServer } from '../tests/e2e/harness.mjs';

const COUNT = Number(process.env.SALE_BENCH_PRODUCTS ?? 100000);
const ROUNDS = 200;

const server = await startServer();
let browser;
try {
  seedStoreAndUser(server, { role: 'manager', pin: '2468' });
  cliOn(
    server,
    'sql',
    `WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n WHERE i < ${COUNT - 1}) ` +
      "INSERT INTO products (id, name, barcode, store_id, selling_price, created_at) " +
      "SELECT 'p' || i, 'item ' || printf('%06d', i), '615' || printf('%010d', i), 'store-e2e', 100 + i % 50, '2026-01-01T00:00:00.000Z' FROM n",
  );
  // The first products shown carry enough stock for every add of the run.
  cliOn(
    server,
    'sql',
    "INSERT INTO stock_batches (id, product_id, batch_number, quantity, cost_price, store_id, created_at) " +
      "SELECT 'b-' || id, id, 'B-' || id, 1000000, 50, 'store-e2e', '2026-01-01T00:00:00.000Z' FROM products WHERE name < 'item 000100'",
  );
  browser = await launchBrowser();
  const { page } = await openPage(browser);
  await signInSeeded(page, server, '2468');
  await page.goto(`${server.base}/pos`);
  await page.getByRole('button', { name: /^item 000000/i }).waitFor();

  const figures = await page.evaluate(async (rounds) => {
    const bridge = window.__KELVANE_LOOPBACK__.bridgeUrl;
    const token = sessionStorage.getItem('kelvane_serve_token');
    const call = (command, args) =>
      fetch(bridge, {
        method: 'POST',
        headers: { 'Content-Type': 'application/json', 'X-Kelvane-Token': token },
        body: JSON.stringify({ command, args }),
      }).then((r) => r.json());
    const stats = (ms) => {
      const sorted = [...ms].sort((a, b) => a - b);
      return { median: sorted[Math.floor(sorted.length / 2)], p95: sorted[Math.min(sorted.length - 1, Math.floor(sorted.length * 0.95))] };
    };
    const timed = async (fn) => {
      const out = [];
      for (let i = 0; i < rounds; i++) {
        const start = performance.now();
        await fn(i);
        out.push(performance.now() - start);
      }
      return out;
    };

    const ping = await timed(() => call('system.ping', {}));
    const add = await timed((i) => call('pos.addToCart', { productId: `p${i % 20}`, quantity: 1 }));
    await call('pos.clearCart', {});

    // The screen: a card pressed until the panel's "Charge" shows a new total.
    const charge = () => [...document.querySelectorAll('button')].find((b) => b.textContent.startsWith('Charge'));
    const cards = [...document.querySelectorAll('.sale-grid .sale-card')].slice(0, 20);
    const screen = await timed(
      (i) =>
        new Promise((resolve) => {
          const before = charge()?.textContent;
          const observer = new MutationObserver(() => {
            if (charge()?.textContent !== before) {
              observer.disconnect();
              resolve();
            }
          });
          observer.observe(document.body, { subtree: true, childList: true, characterData: true });
          cards[i % cards.length].click();
        }),
    );
    await call('pos.clearCart', {});
    return { ping: stats(ping), add: stats(add), screen: stats(screen) };
  }, ROUNDS);

  const ms = (v) => `${v.toFixed(3)} ms`;
  const line = (label, s) => `${label}: median ${ms(s.median)}, p95 ${ms(s.p95)}`;
  console.log(`${ROUNDS} adds on a store of ${COUNT} products`);
  console.log(line('floor: system.ping through the bridge', figures.ping));
  console.log(line('pos.addToCart through the bridge', figures.add));
  console.log(line('card pressed to new total drawn', figures.screen));
  console.log(`ratio pos.addToCart / floor (median): ${(figures.add.median / figures.ping.median).toFixed(2)}`);
  console.log(`ratio screen / floor (median): ${(figures.screen.median / figures.ping.median).toFixed(2)}`);
} finally {
  await browser?.close();
  await server.stop();
}
