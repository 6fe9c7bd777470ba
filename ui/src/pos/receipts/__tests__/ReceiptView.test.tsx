import { render } from '@testing-library/react';
import { beforeAll, describe, expect, it } from 'vitest';
import { buildDocument, sampleTransaction } from '../../../test/fakeReceipts';
import type { ReceiptDocument } from '../api';
import { barcodeReady, code128Modules } from '../Barcode';
import { ReceiptView } from '../ReceiptView';

const STORE = { name: 'Ada Pharmacy', currency: 'NGN', phone: '0803 555 0101', show_phone_on_receipt: 1 };
const docOf = (type: string, paper: string) => buildDocument(sampleTransaction('2026-12-21T10:15:00.000Z'), type, paper, STORE) as unknown as ReceiptDocument;
const draw = (doc: ReceiptDocument) => render(<ReceiptView document={doc} />).container.querySelector('.receipt')!;

describe('ReceiptView', () => {
  beforeAll(() => barcodeReady);

  it.each([
    ['receipt', 'thermal', 1],
    ['tax', 'a4', 1.2],
  ])('draws the whole sale id as CODE128 bars at the document\'s bar width (%s on %s)', (type, paper, barWidth) => {
    const receipt = draw(docOf(type, paper));
    const modules = code128Modules('5a3f1c20-0000-4000-8000-000000000000');
    const total = modules.reduce((a, n) => a + n, 0);
    const svg = receipt.querySelector('svg.receipt-barcode')!;
    expect(Number(svg.getAttribute('width'))).toBeCloseTo(total * barWidth);
    expect(svg.getAttribute('height')).toBe('30');
    // One rectangle per bar, over the white ground.
    expect(svg.querySelectorAll('rect')).toHaveLength(1 + Math.ceil(modules.length / 2));
    expect(receipt.className).toBe(`receipt receipt-${paper}`);
  });

  it('lays out a quote with its boxed title and note, and no payment or barcode', () => {
    const receipt = draw(docOf('quote', 'thermal'));
    expect([...receipt.querySelectorAll('.receipt-box')].map((b) => b.textContent)).toEqual([
      'Proforma Invoice',
      'Indicative pricing only - not a tax invoice. Prices may change before purchase.',
    ]);
    expect(receipt.querySelector('.receipt-payment')).toBeNull();
    expect(receipt.querySelector('svg')).toBeNull();
  });

  it('prints the document\'s texts as they are, in the layout\'s order', () => {
    const receipt = draw(docOf('receipt', 'thermal'));
    const text = (selector: string) => [...receipt.querySelectorAll(selector)].map((n) => n.textContent);
    expect(text('.receipt-header > .receipt-store > div')).toEqual(['ADA PHARMACY', '0803 555 0101']);
    expect(text('.receipt-details .receipt-pair')).toEqual(['Receipt no:RCT-5A3F1C20', 'Customer:Walk-in Customer', expect.stringMatching(/^Date:21\/12\/2026, /), 'Cashier:Admin User']);
    expect(text('.receipt-items tbody tr')).toEqual(['Item Name2₦2,500₦5,000', 'Sample Med1₦2,500₦2,500']);
    expect(text('.receipt-totals .receipt-pair')).toEqual(['Total:₦7,500']);
    expect(text('.receipt-payment .receipt-pair')).toEqual(['Payment type:CASH', 'Total paid:₦8,000', 'Change:₦500']);
    expect(text('.receipt-footer > div')).toEqual(['Thank you for your patronage!']);
    expect(text('.receipt-powered')).toEqual(['Powered by kelvane.app']);
  });

  it('keeps text that looks like markup as text', () => {
    const doc = docOf('receipt', 'thermal');
    const receipt = draw({ ...doc, header: { ...doc.header, name: '<img src=x onerror=alert(1)>' } });
    expect(receipt.querySelector('img')).toBeNull();
    expect(receipt.querySelector('.receipt-store-name')!.textContent).toBe('<img src=x onerror=alert(1)>');
  });
});
