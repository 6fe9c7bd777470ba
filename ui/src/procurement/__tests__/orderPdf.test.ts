import { describe, expect, it } from 'vitest';
import { fakeOrder, fakeOrderItem } from '../../test/fakeProcurement';
import type { OrderDetail } from '../api/procurement';
import { buildOrderPdf, pdfFileName } from '../print/orderPdf';

const order = (name: string) =>
  ({
    ...fakeOrder('ab12cd-rest', { vendor_name: 'Emzor', total_amount: 3600, notes: 'Deliver before noon' }),
    orderNumber: 'PO-AB12CD',
    items: [fakeOrderItem('i1', 'p1', name, { bulk_quantity: 3, unit_cost: 1200, subtotal: 3600 })],
  }) as unknown as OrderDetail;

describe('the order PDF', () => {
  it('is an A4 document named after the order', async () => {
    const bytes = await buildOrderPdf({ storeName: 'E2E Pharmacy', currency: 'NGN', order: order('AMOXIL'), now: new Date(2026, 11, 21, 9, 5) });
    expect(new TextDecoder().decode(bytes.slice(0, 5))).toBe('%PDF-');
    const { PDFDocument } = await import('pdf-lib');
    const doc = await PDFDocument.load(bytes);
    expect(doc.getPageCount()).toBe(1);
    expect(doc.getPage(0).getSize()).toEqual({ width: 595.28, height: 841.89 });
    expect(doc.getTitle()).toBe('Purchase Order PO-AB12CD');
    expect(pdfFileName(order('AMOXIL'))).toBe('PO-AB12CD.pdf');
  });

  it('exports a product name the standard fonts cannot write instead of failing the whole export', async () => {
    // The embedded fonts encode WinAnsi only; a name with "₦", Greek or an emoji used to make the export throw.
    const bytes = await buildOrderPdf({ storeName: 'Ω Store', currency: 'NGN', order: order('VITAMIN ₦ Ω 💊'), now: new Date() });
    expect(bytes.length).toBeGreaterThan(500);
  });

  it('continues on further pages when the lines do not fit on one', async () => {
    const long = order('AMOXIL');
    long.items = Array.from({ length: 80 }, (_, i) => fakeOrderItem(`i${i}`, 'p1', `ITEM ${i}`, { subtotal: 1 })) as unknown as OrderDetail['items'];
    const { PDFDocument } = await import('pdf-lib');
    const doc = await PDFDocument.load(await buildOrderPdf({ storeName: 'S', currency: 'NGN', order: long, now: new Date() }));
    expect(doc.getPageCount()).toBeGreaterThan(1);
  });
});
