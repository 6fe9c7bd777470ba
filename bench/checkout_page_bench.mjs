// Checkout from the page, on a store of 100 000 products and 200 000 past
// sales: pos.completeSale of a 5-line cash sale sent through the loopback
// bridge (the cart is filled before each timed call), and pos.validatePayment,
// the payment dialog's live figures asked on every keystroke, each beside the
// floor measured in the same page and run: the bridge's round trip of
// system.ping. Prints median and 95th percentile of each and the ratios.
// Run: KELVANE_BIN=build/bin/kelvane node bench/checkout_page_bench.mjs
import { cliOn, launchBrowser, openPage, seedStoreAndUser, signInSeeded, startServer } from '../tests/e2e/harness.mjs';

const PRODUCTS = Number(process.env.CHECKOUT_BENCH_PRODUCTS ?? 100000);
const SALES = Number(process.env.CHECKOUT_BENCH_SALES ?? 200000);
const ROUNDS = Number(process.env.CHECKOUT_BENCH_ROUNDS ?? 200);

const server = await startServer();
let browser;
try {
  seedStoreAndUser(server, { role: 'manager', pin: '2468' });
  const sql = (text) => cliOn(server, 'sql', text);
  const series = (n) => `WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n WHERE i < ${n - 1}) `;
  sql(
    series(PRODUCTS) +
      "INSERT INTO products (id, name, store_id, selling_price, created_at) " +
      "SELECT 'p' || i, 'item ' || printf('%06d', i), 'store-e2e', 100 + i % 50, '2026-01-01T00:00:00.000Z' FROM n",
  );
  // The five products sold carry stock in batches enough for every sale of the run.
  sql(
    "INSERT INTO stock_batches (id, product_id, batch_number, quantity, cost_price, expiry_date, store_id, created_at) " +
      "SELECT 'b-' || id, id, 'B-' || id, 1000000, 50, '2031-01-01', 'store-e2e', '2026-01-01T00:00:00.000Z' FROM products WHERE id IN ('p0', 'p1', 'p2', 'p3', 'p4')",
  );
  sql(
    series(SALES) +
      "INSERT INTO sales (id, transaction_number, store_id, total_amount, subtotal, payment_method, payment_status, transaction_date, created_at) " +
      "SELECT 'past-' || i, 'TXN-PAST' || printf('%08d', i), 'store-e2e', 500, 500, 'cash', 'completed', " +
      "strftime('%Y-%m-%dT%H:%M:%fZ', '2025-01-01', '+' || (i % 300) || ' days'), strftime('%Y-%m-%dT%H:%M:%fZ', '2025-01-01', '+' || (i % 300) || ' days') FROM n",
  );
  browser = await launchBrowser();
  const { page } = await openPage(browser);
  await signInSeeded(page, server, '2468');
  await page.goto(`${server.base}/pos`);
  await page.getByRole('heading', { level: 1, name: 'Point of sale' }).waitFor();

  const figures = await page.evaluate(async (rounds) => {
    const bridge = window.__KELVANE_LOOPBACK__.bridgeUrl;
    const token = sessionStorage.getItem('kelvane_serve_token');
    const call = async (command, args) => {
      const answer = await fetch(bridge, {
        method: 'POST',
        headers: { 'Content-Type': 'application/json', 'X-Kelvane-Token': token },
        body: JSON.stringify({ command, args }),
      }).then((r) => r.json());
      if (answer?.error) throw new Error(`${command}: ${answer.error.message}`);
      return answer;
    };
    const stats = (ms) => {
      const sorted = [...ms].sort((a, b) => a - b);
      return { median: sorted[Math.floor(sorted.length / 2)], p95: sorted[Math.min(sorted.length - 1, Math.floor(sorted.length * 0.95))] };
    };
    const fillCart = async () => {
      for (let p = 0; p < 5; p++) await call('pos.addToCart', { productId: `p${p}`, quantity: 1 + p });
    };
    const ping = [];
    const validate = [];
    const complete = [];
    for (let i = 0; i < rounds; i++) {
      await fillCart();
      let start = performance.now();
      await call('system.ping', {});
      ping.push(performance.now() - start);
      start = performance.now();
      await call('pos.validatePayment', { paymentMethod: 'cash', amountTendered: '5000' });
      validate.push(performance.now() - start);
      start = performance.now();
      await call('pos.completeSale', { requestId: `bench-${i}-${Date.now()}`, paymentMethod: 'cash', amountTendered: '5000' });
      complete.push(performance.now() - start);
    }
    return { ping: stats(ping), validate: stats(validate), complete: stats(complete) };
  }, ROUNDS);

  const ms = (v) => `${v.toFixed(3)} ms`;
  const line = (label, s) => `${label}: median ${ms(s.median)}, p95 ${ms(s.p95)}`;
  console.log(`${ROUNDS} cash sales of 5 lines on a store of ${PRODUCTS} products and ${SALES} past sales`);
  console.log(line('floor: system.ping through the bridge', figures.ping));
  console.log(line('pos.validatePayment through the bridge', figures.validate));
  console.log(line('pos.completeSale through the bridge', figures.complete));
  console.log(`ratio pos.validatePayment / floor (median): ${(figures.validate.median / figures.ping.median).toFixed(2)}`);
  console.log(`ratio pos.completeSale / floor (median): ${(figures.complete.median / figures.ping.median).toFixed(2)}`);
} finally {
  await browser?.close();
  await server.stop();
}
