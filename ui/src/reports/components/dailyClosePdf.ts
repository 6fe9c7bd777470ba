// DailyClosePdf: the close drawn as an A4 document with pdf-lib, which is
// loaded only when someone exports, so the Reports page stays light.
import type { DailyClose } from '../api/dailyClose';

/** "<currency> <whole amount with the locale's grouping>". */
export function pdfMoney(currency: string, amount: number): string {
  return `${currency || 'NGN'} ${Math.round(amount).toLocaleString('en-US')}`;
}

// The standard fonts carry WinAnsi only; anything else in a name becomes "?"
// instead of failing the whole export.
function winAnsi(text: string): string {
  return text.replace(/[^\x20-\x7e\u00a0-\u00ff]/g, (c) => (c === '\u00d7' ? c : '?'));
}

export async function buildDailyClosePdf(close: DailyClose, generated: Date): Promise<Uint8Array> {
  const { PDFDocument, StandardFonts, rgb } = await import('pdf-lib');
  const doc = await PDFDocument.create();
  const page = doc.addPage([595.28, 841.89]);
  const font = await doc.embedFont(StandardFonts.Helvetica);
  const bold = await doc.embedFont(StandardFonts.HelveticaBold);
  const money = (n: number) => pdfMoney(close.currency, n);
  let y = 800;
  const text = (value: string, x: number, size = 11, face = font) => {
    page.drawText(winAnsi(value), { x, y, size, font: face, color: rgb(0.1, 0.1, 0.1) });
  };
  const row = (label: string, value: string, indent = 0, face = font) => {
    text(label, 50 + indent, 11, face);
    const width = face.widthOfTextAtSize(winAnsi(value), 11);
    text(value, 545 - width, 11, face);
    y -= 18;
  };
  const stamp = generated.toLocaleString('en-GB', {
    day: 'numeric', month: 'short', year: 'numeric', hour: 'numeric', minute: '2-digit', hour12: true,
  });
  text(close.storeName || 'Store', 50, 18, bold);
  y -= 24;
  text('Daily Close Report', 50, 14, bold);
  y -= 18;
  text(`${close.date}, generated ${stamp}`, 50, 10);
  y -= 30;
  const boxes: [string, number][] = [['Net Sales', close.total]];
  if (close.profit && close.profitAfterExpenses) {
    boxes.push(['Profit before expenses (Est.)', close.profit.total]);
    boxes.push(['Profit after expenses (Est.)', close.profitAfterExpenses.total]);
  }
  boxes.push(['Refunds', close.refunds]);
  const boxWidth = 495 / boxes.length;
  boxes.forEach(([label, value], i) => {
    const x = 50 + i * boxWidth;
    page.drawRectangle({ x, y: y - 30, width: boxWidth - 8, height: 46, borderColor: rgb(0.7, 0.7, 0.7), borderWidth: 1 });
    page.drawText(winAnsi(label), { x: x + 6, y: y + 2, size: 8, font });
    page.drawText(money(value), { x: x + 6, y: y - 18, size: 12, font: bold });
  });
  y -= 60;
  text('Payment Breakdown', 50, 13, bold);
  y -= 22;
  row('Cash', money(close.cash));
  row('Card / POS', money(close.card));
  for (const a of close.cardAccounts) row(a.name, money(a.total), 16);
  row('Transfer / Mobile', money(close.transfer));
  for (const a of close.transferAccounts) row(a.name, money(a.total), 16);
  row('Credit Sales', money(close.credit));
  row('Cash Expenses Paid Out', `-${money(close.cashExpenses)}`);
  row('Net Cash Expected', money(close.netCash.total), 0, bold);
  if (close.topProducts.length > 0) {
    y -= 14;
    text('Highest Selling Products', 50, 13, bold);
    y -= 22;
    for (const p of close.topProducts) row(`${p.name} \u00d7 ${p.quantity}`, money(p.revenue));
  }
  return doc.save();
}
