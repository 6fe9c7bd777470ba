// Bridge calls from a real page (Debian's Chromium) to `kelvane --serve`,
// beside their floor in the same page and run: the same fetch, with the
// same body, to a bare HTTP server on another loopback port that answers
// at once with a fixed reply of the same size (keep-alive, CORS preflight
// cached, so each timed call is one POST as the bridge's are).
//
//   system.ping     the no-op command: the host's whole cost per call
//   pos.addToCart   one line added to the till's cart (the cart is cleared
//                   between calls, untimed)
//
// Prints the median and 95th percentile of one call for each and the ratio
// of medians over the floor; asserts nothing.
//
//   KELVANE_BIN=build/bin/kelvane node bench/bridge_page_bench.mjs [--calls N]
import { createServer } from 'node:http';
import { cliOn, launchBrowser, openPage, seedStoreAndUser, signInSeeded, startServer } from '../tests/e2e/harness.mjs';

const calls = Number(process.argv[process.argv.indexOf('--calls') + 1]) || 300;

// The floor's server: the smallest HTTP answer a page can get over loopback.
function startFloor(origin) {
  let reply = '{"ok":{"ok":true}}';
  const floor = createServer((req, res) => {
    const cors = {
      'Access-Control-Allow-Origin': origin,
      'Access-Control-Allow-Headers': 'Content-Type, X-Kelvane-Token',
      'Access-Control-Allow-Methods': 'POST',
      'Access-Control-Max-Age': '600',
    };
    if (req.method === 'OPTIONS') {
      res.writeHead(204, cors);
      res.end();
      return;
    }
    req.resume();
    req.on('end', () => {
      res.writeHead(200, { ...cors, 'Content-Type': 'application/json', 'Content-Length': Buffer.byteLength(reply) });
      res.end(reply);
    });
  });
  floor.keepAliveTimeout = 60000;
  return new Promise((resolve) =>
    floor.listen(0, '127.0.0.1', () =>
      resolve({ url: `http://127.0.0.1:${floor.address().port}/bridge`, setReply: (text) => (reply = text), close: () => floor.close() }),
    ),
  );
}

const server = await startServer();
let browser;
let floor;
try {
  seedStoreAndUser(server, { role: 'manager', pin: '2468' });
  cliOn(
    server,
    'sql',
    "INSERT INTO products (id, name, store_id, selling_price, is_active) VALUES ('p-bench', 'Bench Tablet 500mg', 'store-e2e', 250, 1)",
  );
  cliOn(
    server,
    'sql',
    "INSERT INTO stock_batches (id, product_id, store_id, batch_number, quantity, cost_price, expiry_date, created_at, updated_at) VALUES ('b-bench', 'p-bench', 'store-e2e', 'B1', 1000000, 100, '2099-01-01', '2026-01-01T00:00:00.000Z', '2026-01-01T00:00:00.000Z')",
  );
  floor = await startFloor(server.base);
  browser = await launchBrowser();
  const { page } = await openPage(browser);
  await signInSeeded(page, server, '2468');

  const time = async (command, args, clear) =>
    page.evaluate(
      async ({ command, args, clear, calls, floorUrl }) => {
        const token = sessionStorage.getItem('kelvane_serve_token');
        const bridge = window.__KELVANE_LOOPBACK__.bridgeUrl;
        const headers = { 'Content-Type': 'application/json', 'X-Kelvane-Token': token };
        const body = JSON.stringify({ command, args });
        const post = async (url, text = body) => (await fetch(url, { method: 'POST', headers, body: text })).text();
        const clearCart = () => (clear ? post(bridge, JSON.stringify({ command: 'pos.clearCart', args: {} })) : null);
        const sample = async (url) => {
          const ms = [];
          let reply = '';
          for (let i = 0; i < calls; i += 1) {
            await clearCart();
            const start = performance.now();
            reply = await post(url);
            ms.push(performance.now() - start);
          }
          return { ms, reply };
        };
        const stats = (ms) => {
          const sorted = [...ms].sort((a, b) => a - b);
          return { median: sorted[Math.floor(sorted.length / 2)], p95: sorted[Math.floor(sorted.length * 0.95)] };
        };
        for (let i = 0; i < 20; i += 1) await post(bridge); // warm: connection, caches
        const core = await sample(bridge);
        if (!core.reply.startsWith('{"ok"')) throw new Error(`${command} failed: ${core.reply.slice(0, 300)}`);
        return { core: stats(core.ms), reply: core.reply, floorUrl };
      },
      { command, args, clear, calls, floorUrl: floor.url },
    );
  const timeFloor = async (reply) => {
    floor.setReply(reply);
    return page.evaluate(
      async ({ calls, floorUrl }) => {
        const headers = { 'Content-Type': 'application/json', 'X-Kelvane-Token': 'floor' };
        const body = JSON.stringify({ command: 'system.ping', args: {} });
        const ms = [];
        for (let i = 0; i < 20 + calls; i += 1) {
          const start = performance.now();
          await (await fetch(floorUrl, { method: 'POST', headers, body })).text();
          if (i >= 20) ms.push(performance.now() - start);
        }
        const sorted = ms.sort((a, b) => a - b);
        return { median: sorted[Math.floor(sorted.length / 2)], p95: sorted[Math.floor(sorted.length * 0.95)] };
      },
      { calls, floorUrl: floor.url },
    );
  };

  const cases = [
    ['system.ping', {}, false],
    ['pos.addToCart', { productId: 'p-bench' }, true],
  ];
  const fmt = (ms) => `${ms.toFixed(3)} ms`;
  console.log(`${calls} calls each from the page; medians and 95th percentiles`);
  console.log(`${'command'.padEnd(16)} ${'median'.padStart(10)} ${'p95'.padStart(10)} ${'floor med'.padStart(10)} ${'floor p95'.padStart(10)} ${'ratio'.padStart(7)}`);
  for (const [command, args, clear] of cases) {
    const measured = await time(command, args, clear);
    const bare = await timeFloor(measured.reply);
    console.log(
      `${command.padEnd(16)} ${fmt(measured.core.median).padStart(10)} ${fmt(measured.core.p95).padStart(10)} ` +
        `${fmt(bare.median).padStart(10)} ${fmt(bare.p95).padStart(10)} ${(measured.core.median / bare.median).toFixed(2).padStart(6)}x`,
    );
  }
} finally {
  await browser?.close();
  floor?.close();
  await server.stop();
}
