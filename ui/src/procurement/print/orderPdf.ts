// The purchase order as an A4 PDF. pdf-lib is loaded only when the user
// exports, so the order screens do not carry it in their first download.
import type { OrderDetail } from '../api/procurement';
import { codeMoney, dayMonthYear, generatedAt } from '../format';
import { downloadFile } from '../../shared/download';

export interface PdfInput {
  storeName: string;
  currency: string;
  order: OrderDetail;
  now: Date;
}

const A4: [number, number] = [595.28, 841.89];
const MARGIN = 48;

/** The standard fonts encode WinAnsi only; a character outside it would make the export throw. */
function printable(text: string): string {
  return text.replace(/[^\x20-\x7e\u00a0-\u00ff]/g, '?');
}

export function pdfFileName(order: Pick<OrderDetail, 'orderNumber'>): string {
  return `${order.orderNumber}.pdf`;
}

export async function buildOrderPdf({ storeName, currency, order, now }: PdfInput): Promise<Uint8Array> {
  const { PDFDocument, StandardFonts, rgb } = await import('pdf-lib');
  const doc = await PDFDocument.create();
  doc.setTitle(`Purchase Order ${order.orderNumber}`);
  const font = await doc.embedFont(StandardFonts.Helvetica);
  const bold = await doc.embedFont(StandardFonts.HelveticaBold);
  let page = doc.addPage(A4);
  let y = A4[1] - MARGIN;
  const grey = rgb(0.35, 0.35, 0.35);
  const text = (value: string, x: number, size = 10, f = font, right = false) => {
    const clean = printable(value);
    const at = right ? x - f.widthOfTextAtSize(clean, size) : x;
    page.drawText(clean, { x: at, y, size, font: f });
  };
  const newLine = (gap: number) => {
    y -= gap;
    if (y < MARGIN + 40) {
      page = doc.addPage(A4);
      y = A4[1] - MARGIN;
    }
  };

  text(storeName, MARGIN, 16, bold);
  newLine(22);
  text(`Purchase Order ${order.orderNumber}`, MARGIN, 13, bold);
  newLine(16);
  page.drawText(printable(`Generated ${generatedAt(now)}`), { x: MARGIN, y, size: 9, font, color: grey });
  newLine(24);
  for (const [label, value] of [
    ['Vendor', order.vendor_name || 'Unknown Vendor'],
    ['Date', dayMonthYear(order.order_date ?? order.created_at)],
    ['Status', order.status],
  ] as const) {
    text(label, MARGIN, 10, bold);
    text(value, MARGIN + 80, 10);
    newLine(14);
  }
  if (order.notes) {
    text('Notes', MARGIN, 10, bold);
    text(order.notes, MARGIN + 80, 10);
    newLine(14);
  }
  newLine(12);

  const right = A4[0] - MARGIN;
  const columns = { product: MARGIN, qty: right - 220, unit: right - 110, subtotal: right };
  const header = () => {
    text('Product', columns.product, 10, bold);
    text('Qty', columns.qty, 10, bold, true);
    text('Unit Cost', columns.unit, 10, bold, true);
    text('Subtotal', columns.subtotal, 10, bold, true);
    newLine(6);
    page.drawLine({ start: { x: MARGIN, y }, end: { x: right, y }, thickness: 0.5, color: grey });
    newLine(14);
  };
  header();
  for (const item of order.items) {
    text(item.display_name || 'Unknown Product', columns.product);
    text(String(item.bulk_quantity), columns.qty, 10, font, true);
    text(codeMoney(item.unit_cost, currency), columns.unit, 10, font, true);
    text(codeMoney(item.subtotal, currency), columns.subtotal, 10, font, true);
    newLine(16);
  }
  newLine(4);
  page.drawLine({ start: { x: MARGIN, y: y + 10 }, end: { x: right, y: y + 10 }, thickness: 0.5, color: grey });
  text('Total', columns.unit - 60, 11, bold);
  text(codeMoney(order.total_amount, currency), columns.subtotal, 11, bold, true);
  return doc.save();
}

/** Hands the file to the browser's download; the host's web view saves it like any link. */
export function downloadBytes(bytes: Uint8Array, fileName: string): void {
  downloadFile(fileName, bytes as BlobPart, 'application/pdf');
}
