// Printed documents in the real UI against the real core: a stored sale's
// receipt and tax invoice reprinted from Recent Sales, and the cart's quote,
// each on the 80 mm roll and on A4, with the store's receipt settings. The
// page's print() is replaced in every print frame by a recorder, so the test
// keeps exactly what would have gone to the printer; each recorded page is
// then drawn on its own and compared with a reference picture in
// screenshots/ (KELVANE_RECORD_SCREENSHOTS=1 writes them anew). The
// comparison forgives anti-aliasing only: a pixel may differ when a
// neighbour in the other picture matches it.
import assert from 'node:assert/strict';
import { existsSync, mkdirSync, readFileSync, writeFileSync } from 'node:fs';
import { dirname, join } from 'node:path';
import { after, before, describe, it } from 'node:test';
import { fileURLToPath } from 'node:url';
import { checkA11y } from './axe.mjs';
import { cliOn, launchBrowser, openPage, seedStoreAndUser, signInSeeded, startServer } from './harness.mjs';

// The core writes dates in the server's local time; the references are in UTC.
process.env.TZ = 'UTC';

const SHOTS = join(dirname(fileURLToPath(import.meta.url)), 'screenshots');
const RECORD = process.env.KELVANE_RECORD_SCREENSHOTS === '1';
const LOGO =
  'data:image/png;base64,iVBORw0KGgoAAAANSUhEUgAAABAAAAAQEAIAAADAAbR1AAABnElEQVQ4y7WUv2vCUBDHjSZCoiJvUAkU5FEUCgrOjhYHBfHRRSeb/gcOXZo6FZQKDm7dxFEFIZAhUx2d3USXB4KKGRpUDIJDOrzF1B+Vpt50vMd9vnfH3VGGYRiGYbua2a+HJkaf/941NKShRU1eyat5S6IkStcxjWnOCZdwyReQF3kDzxmQAYwAWqB1SKBOtUgtKbRCD5NiVIxekundZ2VcGfvfUpvU5pcWqa+KQ3FcjiY2vBfDYpikdbKCXUPLatn+bWKSmFjpexz3wr0wI4A2aJvUFjV5La9tHz8DBCEWq9dP4ZrNwaBYNHGq8lSe3ggFW8HconlLskv/MFfzjuSSXMQ34XQdO7DDuoD+hVWsHhHgnHAFV9YFODe0Q/sRAb6APMhjXYB/RD7kI755ippaXsv3YWKUGFkRiONeqBdiBNABHVMFZBvJyvwNTWIJ+kgF+6aWFEZhhkkxIkYuQivlfrnvf0+zaXb/nTp/TXdNLaflFlV5Js/mHYmVWH2L3djNsXALt/wDUpEaeMkEM0HmCXRB95BAXftcfwN2C8DCaEoypwAAAABJRU5ErkJggg==';
const SALE_ID = '9b2c4d6e-1111-4000-8000-00000000a001';

let server;
let browser;
let session;
const sql = (text, params = []) => cliOn(server, 'sql', text, JSON.stringify(params));

// Every frame the page adds gets a print() that records the frame's whole
// document instead of opening a dialog.
function recordPrints() {
  // The script also runs in each print frame itself, where there is nothing to watch.
  if (window !== window.top) return;
  window.__prints = [];
  new MutationObserver((records) => {
    for (const record of records)
      for (const node of record.addedNodes) {
        if (!(node instanceof HTMLIFrameElement) || !node.contentWindow) continue;
        const frame = node.contentWindow;
        frame.print = () => window.__prints.push(frame.document.documentElement.outerHTML);
      }
  }).observe(document, { childList: true, subtree: true });
}

before(async () => {
  server = await startServer();
  seedStoreAndUser(server, { role: 'manager', pin: '2468' });
  sql(
    'UPDATE stores SET name = ?, address = ?, phone = ?, tax_number = ?, currency = ?, vat_percentage = ?, logo_url = ?, ' +
      'receipt_tagline = ?, receipt_header = ?, show_logo_on_receipt = 1, receipt_logo_position = ?, show_phone_on_receipt = 1, ' +
      'show_address_on_receipt = 1, show_barcode_on_receipt = 1, hide_powered_by = 0 WHERE id = ?',
    ['Ada Pharmacy', '12 Marina Road, Lagos', '0803 555 0101', 'TIN-0420-77', 'NGN', 7.5, LOGO, 'Care you can trust', 'Returns within 7 days with receipt', 'above', 'store-e2e'],
  );
  sql("INSERT INTO products (id, name, store_id, selling_price) VALUES ('p-para', 'Paracetamol 500mg', 'store-e2e', 2500), ('p-amox', 'Amoxil 500mg Capsules x 21', 'store-e2e', 1500)");
  sql("INSERT INTO stock_batches (id, product_id, quantity, expiry_date, store_id) VALUES ('b-para', 'p-para', 50, '2031-01-31', 'store-e2e'), ('b-amox', 'p-amox', 50, '2031-01-31', 'store-e2e')");
  sql(
    'INSERT INTO sales (id, transaction_number, user_id, subtotal, tax_amount, discount_total, total_amount, amount_paid, change_given, ' +
      "payment_method, payment_status, transaction_date, created_at, updated_at, store_id) VALUES (?, 'TXN-E2E-0001', 'user-ada', 6500, 487.5, 500, 6487.5, 7000, 512.5, " +
      "'cash', 'completed', ?, ?, ?, 'store-e2e')",
    [SALE_ID, '2026-12-21T09:30:00.000Z', '2026-12-21T09:30:00.000Z', '2026-12-21T09:30:00.000Z'],
  );
  sql(
    'INSERT INTO sale_items (id, sale_id, product_id, quantity, unit_price, cost_price, total_price, created_at) VALUES ' +
      "('si-1', ?, 'p-para', 2, 2500, 1800, 5000, '2026-12-21T09:30:00.000Z'), ('si-2', ?, 'p-amox', 1, 1500, 900, 1500, '2026-12-21T09:30:01.000Z')",
    [SALE_ID, SALE_ID],
  );
  browser = await launchBrowser();
  session = await openPage(browser);
  await session.context.addInitScript(recordPrints);
  await signInSeeded(session.page, server, '2468');
});

after(async () => {
  await session?.context.close();
  await browser?.close();
  await server?.stop();
});

async function setPaperSize(page, paperSize) {
  const answer = await page.evaluate(
    async ([size, token]) => {
      const response = await fetch(window.__KELVANE_LOOPBACK__.bridgeUrl, {
        method: 'POST',
        headers: { 'Content-Type': 'application/json', 'X-Kelvane-Token': token },
        body: JSON.stringify({ command: 'receipts.setPaperSize', args: { paperSize: size } }),
      });
      return response.json();
    },
    [paperSize, server.token],
  );
  assert.deepEqual(answer, { ok: { paperSize } });
  // The page reads the device's paper size when it loads.
  await page.reload();
}

// The next document sent to print() since the last one was taken (each
// page load starts a fresh record).
async function nextPrint(page) {
  await page.waitForFunction(() => window.__prints.length > 0, null, { timeout: 10000 }).catch(async (error) => {
    const notices = await page.getByRole('region', { name: 'Notifications' }).textContent();
    throw new Error(`Nothing reached print(): notices "${notices}", page problems ${JSON.stringify(session.problems)}`, { cause: error });
  });
  return page.evaluate(() => window.__prints.shift());
}

// The picture compared: the printed document drawn alone at the paper's
// printable width (80 mm; A4 less its 10 mm margins).
async function shotOf(html, paperSize, masked = []) {
  const page = await browser.newPage({ viewport: { width: paperSize === 'a4' ? 718 : 400, height: 1200 } });
  try {
    // On the program's own origin, so the copied style sheet links resolve as they did in the print frame.
    await page.goto(`${server.base}/404.html`);
    await page.setContent(html, { waitUntil: 'load' });
    await page.waitForFunction(() => [...document.querySelectorAll('link[rel~="stylesheet"]')].every((l) => l.sheet !== null));
    await page.evaluate((labels) => {
      for (const dt of document.querySelectorAll('.receipt dt'))
        if (labels.includes(dt.textContent)) dt.nextElementSibling.textContent = '(varies)';
    }, masked);
    return await page.locator('.receipt').screenshot();
  } finally {
    await page.close();
  }
}

// Pixels differing beyond a small tolerance, less those whose 3 × 3
// neighbourhood in the other picture holds a match (anti-aliased edges).
async function differingPixels(actual, expected) {
  const page = await browser.newPage();
  try {
    return await page.evaluate(
      async ([a, b]) => {
        const load = async (b64) => {
          const bitmap = await createImageBitmap(await (await fetch(`data:image/png;base64,${b64}`)).blob());
          const canvas = new OffscreenCanvas(bitmap.width, bitmap.height);
          const context = canvas.getContext('2d');
          context.drawImage(bitmap, 0, 0);
          return { w: bitmap.width, h: bitmap.height, data: context.getImageData(0, 0, bitmap.width, bitmap.height).data };
        };
        const [x, y] = [await load(a), await load(b)];
        if (x.w !== y.w || x.h !== y.h) return { size: `${x.w}×${x.h} instead of ${y.w}×${y.h}`, count: -1 };
        const close = (p, i, q, j) => Math.max(Math.abs(p[i] - q[j]), Math.abs(p[i + 1] - q[j + 1]), Math.abs(p[i + 2] - q[j + 2])) <= 24;
        const matchNear = (p, q, px, py) => {
          for (let dy = -1; dy <= 1; dy++)
            for (let dx = -1; dx <= 1; dx++) {
              const nx = px + dx;
              const ny = py + dy;
              if (nx < 0 || ny < 0 || nx >= x.w || ny >= x.h) continue;
              if (close(p, (py * x.w + px) * 4, q, (ny * x.w + nx) * 4)) return true;
            }
          return false;
        };
        let count = 0;
        for (let py = 0; py < x.h; py++)
          for (let px = 0; px < x.w; px++) {
            const i = (py * x.w + px) * 4;
            if (close(x.data, i, y.data, i)) continue;
            if (matchNear(x.data, y.data, px, py) && matchNear(y.data, x.data, px, py)) continue;
            count++;
          }
        return { size: null, count };
      },
      [actual.toString('base64'), expected.toString('base64')],
    );
  } finally {
    await page.close();
  }
}

async function compareWithReference(name, png) {
  const file = join(SHOTS, `${name}.png`);
  if (RECORD || !existsSync(file)) {
    assert.ok(RECORD, `No reference picture ${file}: run with KELVANE_RECORD_SCREENSHOTS=1 to record it`);
    mkdirSync(SHOTS, { recursive: true });
    writeFileSync(file, png);
    return;
  }
  const { size, count } = await differingPixels(png, readFileSync(file));
  assert.equal(size, null, `${name}: the picture is ${size}`);
  assert.equal(count, 0, `${name}: ${count} pixels differ from ${file}`);
}

async function openStoredSale(page) {
  await page.goto(`${server.base}/pos`);
  await page.getByRole('tab', { name: 'Recent Sales' }).click();
  await page.getByRole('button', { name: /Sale #TXN-E2E-0001/ }).click();
  const dialog = page.getByRole('dialog', { name: 'Transaction Details' });
  await dialog.getByRole('cell', { name: /Paracetamol 500mg/i }).waitFor();
  return dialog;
}

async function printQuote(page) {
  await page.goto(`${server.base}/pos`);
  const cart = page.getByRole('region', { name: 'Current sale' });
  if ((await cart.getByRole('button', { name: 'Preview Quote' }).count()) === 0) {
    await page.getByRole('button', { name: /^Paracetamol 500mg/i }).first().click();
    await page.getByRole('button', { name: /^Amoxil 500mg/i }).first().click();
  }
  await cart.getByRole('button', { name: 'Preview Quote' }).click();
  const dialog = page.getByRole('dialog', { name: 'Proforma Invoice' });
  await dialog.locator('.receipt').waitFor();
  return dialog;
}

describe('printed documents', () => {
  it('reprints a stored sale\'s receipt and tax invoice, and prints the cart\'s quote, on both papers', async () => {
    const { page, problems } = session;
    for (const paperSize of ['thermal', 'a4']) {
      await setPaperSize(page, paperSize);
      const details = await openStoredSale(page);
      if (paperSize === 'thermal') {
        const subtitle = await details.getByText(/^Reference:/).textContent();
        assert.equal(subtitle, 'Reference: TXN-E2E-0001 • 21/12/2026 9:30 AM • Sold by Ada Obi');
        await checkA11y(page, 'the transaction details');
      }
      await details.getByRole('button', { name: 'Print Receipt' }).click();
      const receipt = await nextPrint(page);
      await details.getByRole('button', { name: 'More print options' }).click();
      await page.getByRole('menuitem', { name: 'Print Tax Invoice' }).click();
      const invoice = await nextPrint(page);

      const quoteDialog = await printQuote(page);
      if (paperSize === 'thermal') await checkA11y(page, 'the quote preview');
      await quoteDialog.getByRole('button', { name: 'Print Quote' }).click();
      const quote = await nextPrint(page);
      await quoteDialog.getByRole('button', { name: 'Close' }).click();

      // What the core put on each document, as it went to the printer.
      assert.match(receipt, /RCT-9B2C4D6E/);
      assert.doesNotMatch(receipt, /Tax No:/);
      assert.match(invoice, /INV-9B2C4D6E/);
      assert.match(invoice, /Tax No: TIN-0420-77/);
      assert.match(quote, /Proforma Invoice/);
      assert.doesNotMatch(quote, /<svg/);
      for (const html of [receipt, invoice, quote]) assert.match(html, paperSize === 'a4' ? /size: A4; margin: 10mm/ : /size: 80mm auto; margin: 0/);

      await compareWithReference(`receipt-${paperSize}`, await shotOf(receipt, paperSize));
      await compareWithReference(`tax-invoice-${paperSize}`, await shotOf(invoice, paperSize));
      // A quote gets a fresh number and today's date each time it is built.
      await compareWithReference(`quote-${paperSize}`, await shotOf(quote, paperSize, ['Quote no:', 'Date:']));
    }
    assert.deepEqual(problems, []);
  });
});

describe('the receipt settings screen', () => {
  it('edits, previews the unsaved values and saves them, with axe in each state', async () => {
    const { page, problems } = session;
    await setPaperSize(page, 'thermal');
    await page.goto(`${server.base}/settings/receipt-settings`);
    const card = page.getByRole('region', { name: 'Receipt Customization' });
    await card.getByText('Configure how your printed receipts look.').waitFor();
    const preview = page.getByRole('region', { name: 'Live Preview — 80mm roll' });
    await preview.getByText('RCT-5A3F1C20').waitFor();
    await checkA11y(page, 'the receipt settings');

    await card.getByRole('button', { name: 'Edit receipt settings' }).click();
    const tagline = card.getByLabel('Tagline (Optional)');
    await tagline.fill('Open all night');
    await card.getByLabel('Footer Message 2').fill('');
    await preview.getByText('Open all night').waitFor();
    assert.equal(await preview.getByText('Thank you for your patronage!').count(), 0);
    await checkA11y(page, 'the receipt settings being edited');

    await card.getByLabel('Printer Paper Size').selectOption('a4');
    await page.getByRole('region', { name: 'Live Preview — A4' }).waitFor();
    await card.getByRole('button', { name: 'Save Receipt Settings' }).click();
    await page.getByRole('region', { name: 'Notifications' }).getByText('Receipt settings updated').waitFor();
    const [row] = sql("SELECT receipt_tagline, receipt_footer FROM stores WHERE id = 'store-e2e'");
    assert.deepEqual(row, { receipt_tagline: 'Open all night', receipt_footer: '' });
    await card.getByText('Not printed').waitFor();
    await checkA11y(page, 'the receipt settings saved');
    assert.deepEqual(problems, []);
  });
});
