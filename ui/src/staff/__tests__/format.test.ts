import { describe, expect, it } from 'vitest';
import { expiryText, formatDate, formatDateTime, typedRelinkCode } from '../components/format';

describe('the re-link countdown', () => {
  const expires = new Date(2026, 11, 21, 5, 15, 0).toISOString();
  const at = (minutes: number, seconds: number) => new Date(2026, 11, 21, 5, minutes, seconds).getTime();

  it('counts minutes and zero-padded seconds, rounding a part second up', () => {
    const cases: [number, string | null][] = [
      [at(0, 0), 'Expires in 15:00 (at 21/12/2026 05:15)'],
      [at(5, 50) + 500, 'Expires in 9:10 (at 21/12/2026 05:15)'],
      [at(14, 59), 'Expires in 0:01 (at 21/12/2026 05:15)'],
      [at(15, 0), null],
      [at(20, 0), null],
    ];
    for (const [now, text] of cases) expect(expiryText(expires, now)).toBe(text);
  });

  it('treats a missing or unreadable end as expired rather than counting from NaN', () => {
    expect(expiryText(null, 0)).toBeNull();
    expect(expiryText('soon', 0)).toBeNull();
  });
});

describe('dates and codes as typed', () => {
  it('prints local day first and ignores what it cannot read', () => {
    const iso = new Date(2026, 0, 5, 9, 7).toISOString();
    expect(formatDate(iso)).toBe('05/01/2026');
    expect(formatDateTime(iso)).toBe('05/01/2026 09:07');
    expect(formatDate(null)).toBe('');
    expect(formatDateTime('not a date')).toBe('');
  });

  it('normalises a re-link code the way the owner reads it out', () => {
    expect(typedRelinkCode(' abcd 2345 ')).toBe('ABCD2345');
    expect(typedRelinkCode('abcdefghijklmnop')).toBe('ABCDEFGHIJKL');
  });
});
