// The camera scanner in the real page against the real core. The camera is
// a canvas stream that shows one symbol at a time (an EAN-13, a UPC-A, a
// Code 128 and a QR, drawn by an encoder independent of the decoder); the
// page's own port draws the video's detection box and decodes it. Debian's
// Chromium has no BarcodeDetector, so every code read here went through the
// page's decoder, fetched under the served content policy; each reaches the
// code lookup, whose notice names it.
import assert from 'node:assert/strict';
import { createRequire } from 'node:module';
import { join } from 'node:path';
import { after, before, describe, it } from 'node:test';
import { REPO, launchBrowser, openPage, seedStoreAndUser, signInSeeded, startServer } from './harness.mjs';

const requireFromUi = createRequire(join(REPO, 'ui/package.json'));
const bwipjs = requireFromUi('bwip-js');

const CODES = [
  ['ean13', '5901234123457'],
  ['upca', '036000291452'],
  ['code128', 'KV42'],
  ['qrcode', 'KELVANE-QR-7'],
];
const WIDTH = 320;
const HEIGHT = 240;

/** The symbol's dark modules as a grey frame (0 dark, 255 light), centred, `scale` pixels a module. */
function greyFrame(bcid, text) {
  const [symbol] = bwipjs.raw(bcid, text);
  let cols;
  let rows;
  let dark;
  let scale;
  if (symbol.sbs) {
    const bars = [];
    symbol.sbs.forEach((w, i) => bars.push(...Array(w).fill(i % 2 === 0)));
    [cols, rows, scale, dark] = [bars.length, 30, 2, (x) => bars[x]];
  } else {
    [cols, rows, scale, dark] = [symbol.pixx, symbol.pixy, 5, (x, y) => symbol.pixs[y * symbol.pixx + x] === 1];
  }
  const y = new Uint8Array(WIDTH * HEIGHT).fill(255);
  const left = Math.floor((WIDTH - cols * scale) / 2);
  const top = Math.floor((HEIGHT - rows * scale) / 2);
  for (let py = 0; py < rows * scale; py += 1) {
    for (let px = 0; px < cols * scale; px += 1) {
      if (dark(Math.floor(px / scale), Math.floor(py / scale))) y[(top + py) * WIDTH + left + px] = 0;
    }
  }
  return y;
}

let server;
let browser;

// Stands in for the device camera before the page's scripts run: a canvas
// repainted ten times a second with whatever `__showSymbol` last drew.
function fakeCamera({ width, height }) {
  const canvas = document.createElement('canvas');
  canvas.width = width;
  canvas.height = height;
  const context = canvas.getContext('2d');
  let image = context.createImageData(width, height);
  setInterval(() => context.putImageData(image, 0, 0), 100);
  window.__showSymbol = (grey) => {
    image = context.createImageData(width, height);
    grey.forEach((level, i) => image.data.set([level, level, level, 255], i * 4));
  };
  navigator.mediaDevices.getUserMedia = async () => canvas.captureStream(10);
}

before(async () => {
  server = await startServer();
  seedStoreAndUser(server, { role: 'manager', pin: '2468' });
  browser = await launchBrowser();
});

after(async () => {
  await browser?.close();
  await server?.stop();
});

describe('the camera scanner in the page', () => {
  it('reads EAN-13, UPC-A, Code 128 and QR from the camera and looks each one up', async () => {
    const { page, context, problems } = await openPage(browser);
    await context.grantPermissions(['camera'], { origin: new URL(server.url).origin });
    await context.addInitScript(fakeCamera, { width: WIDTH, height: HEIGHT });
    // A decoder that warns on every empty frame would fill the console ten times a second.
    page.on('console', (message) => {
      if (message.type() === 'warning') problems.push(`console: ${message.text()}`);
    });
    await signInSeeded(page, server, '2468');
    await page.goto(`${server.base}/pos`);
    await page.getByRole('combobox', { name: 'Search products' }).waitFor();

    // With a platform detector the page would not need its own decoder, and this test would not reach it.
    assert.equal(await page.evaluate(() => 'BarcodeDetector' in window), false);
    const notice = page.getByRole('status').filter({ hasText: 'barcode:' });
    for (const [bcid, text] of CODES) {
      await page.evaluate((grey) => window.__showSymbol(grey), [...greyFrame(bcid, text)]);
      await page.getByRole('button', { name: 'Scan with camera' }).click();
      const dialog = page.getByRole('dialog', { name: 'Scan Barcode' });
      await dialog.waitFor();
      await dialog.waitFor({ state: 'detached', timeout: 15_000 });
      await notice.getByText(`No product found for barcode: ${text}`, { exact: true }).waitFor();
    }
    assert.deepEqual(problems, []);
    await context.close();
  });
});
