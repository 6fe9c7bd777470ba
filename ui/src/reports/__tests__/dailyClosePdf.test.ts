// @vitest-environment node
import { PDFDocument } from 'pdf-lib';
import { describe, expect, it } from 'vitest';
import type { DailyClose } from '../api/dailyClose';
import { buildDailyClosePdf, pdfMoney } from '../components/dailyClosePdf';

const close: DailyClose = {
  date: '2026-12-21', storeName: 'Ada "Best", Pharmacy', currency: 'NGN', salesCount: 3,
  total: 12500, cash: 5000, card: 6000, transfer: 1500, credit: 0, other: 0, refunds: 0, cashExpenses: 700,
  cardAccounts: [{ id: 'acc-a', name: 'Card A', total: 6000 }],
  transferAccounts: [{ id: 'uncategorized', name: 'Uncategorized Transfer', total: 1500 }],
  netCash: { lines: [], total: 4300 },
  topProducts: [{ productId: 'p', name: 'Paracetamol 500mg', quantity: 4, revenue: 2000 }],
  showProfit: true,
  profit: { lines: [], total: 5400 },
  profitAfterExpenses: { lines: [], total: 4700 },
};

// The page's type setup has no Node types; this test runs under Node and
// reaches its modules by name.
interface NodeApi {
  execFileSync(file: string, args: string[], options: { stdio?: string; encoding?: string }): string;
  mkdtempSync(prefix: string): string;
  rmSync(path: string, options: { recursive: boolean; force: boolean }): void;
  writeFileSync(path: string, data: Uint8Array): void;
  tmpdir(): string;
}
const load = (name: string) => import(/* @vite-ignore */ name);
const node: NodeApi = {
  ...(await load('node:child_process')),
  ...(await load('node:fs')),
  ...(await load('node:os')),
} as NodeApi;
const { execFileSync, mkdtempSync, rmSync, writeFileSync, tmpdir } = node;
const join = (...parts: string[]) => parts.join('/');

function hasPdftotext(): boolean {
  try {
    execFileSync('pdftotext', ['-v'], { stdio: 'ignore' });
    return true;
  } catch {
    return false;
  }
}

describe('DailyClosePdf', () => {
  it('writes money as the currency code and a grouped whole amount', () => {
    expect(pdfMoney('NGN', 1234567.6)).toBe('NGN 1,234,568');
    expect(pdfMoney('', 0)).toBe('NGN 0');
  });

  it('is one A4 page that opens again', async () => {
    const doc = await PDFDocument.load(await buildDailyClosePdf(close, new Date(Date.UTC(2026, 11, 21, 18, 5))));
    expect(doc.getPageCount()).toBe(1);
    const { width, height } = doc.getPage(0).getSize();
    expect([Math.round(width), Math.round(height)]).toEqual([595, 842]);
  });

  it.skipIf(!hasPdftotext())('reads back with pdftotext, profits only when the close carries them', async () => {
    const dir = mkdtempSync(join(tmpdir(), 'daily-close-'));
    try {
      const read = async (c: DailyClose) => {
        const file = join(dir, 'close.pdf');
        writeFileSync(file, await buildDailyClosePdf(c, new Date(Date.UTC(2026, 11, 21, 18, 5))));
        return execFileSync('pdftotext', ['-layout', file, '-'], { encoding: 'utf8' });
      };
      const full = await read(close);
      for (const text of ['Ada "Best", Pharmacy', 'Daily Close Report', 'Net Sales', 'NGN 12,500',
        'Profit before expenses (Est.)', 'Card A', 'Cash Expenses Paid Out', '-NGN 700', 'Net Cash Expected',
        'NGN 4,300', 'Paracetamol 500mg × 4'])
        expect(full).toContain(text);
      const staff = await read({ ...close, showProfit: false, profit: undefined, profitAfterExpenses: undefined });
      expect(staff).not.toContain('Profit');
    } finally {
      rmSync(dir, { recursive: true, force: true });
    }
  });
});
