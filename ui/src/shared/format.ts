// How figures the core computed are drawn: money in the store's currency,
// counts with their unit, dates as the screens write them. Nothing here
// decides a figure.

// Building a formatter costs far more than using one, and a page of rows
// draws hundreds of amounts.
const formatters = new Map<string, Intl.NumberFormat | null>();

function formatterFor(currency: string): Intl.NumberFormat | null {
  let formatter = formatters.get(currency);
  if (formatter === undefined) {
    try {
      formatter = new Intl.NumberFormat('en', { style: 'currency', currency, currencyDisplay: 'narrowSymbol' });
    } catch {
      formatter = null;
    }
    formatters.set(currency, formatter);
  }
  return formatter;
}

export function formatMoney(value: number | null | undefined, currency: string): string {
  if (value === null || value === undefined || !Number.isFinite(value)) return '-';
  // An unknown currency code still shows the amount.
  return formatterFor(currency)?.format(value) ?? `${currency} ${value.toFixed(2)}`;
}

/** The symbol the store's currency is written with ("₦" for NGN). */
export function currencySymbol(currency: string): string {
  return formatterFor(currency)?.formatToParts(0).find((p) => p.type === 'currency')?.value ?? currency;
}

/** "<n> <unit>" with an "s" unless n is 1. */
export function unitCount(n: number, unit: string | null | undefined): string {
  const word = unit && unit.trim() !== '' ? unit : 'Unit';
  return `${n.toLocaleString('en-US')} ${word}${n === 1 ? '' : 's'}`;
}

const MONTHS = ['Jan', 'Feb', 'Mar', 'Apr', 'May', 'Jun', 'Jul', 'Aug', 'Sep', 'Oct', 'Nov', 'Dec'];
const pad = (n: number) => String(n).padStart(2, '0');

/** A stored time (UTC, with or without a zone) as a Date. */
export function parseStoredTime(text: string | null | undefined): Date | null {
  if (!text) return null;
  const iso = /[zZ]|[+-]\d\d:?\d\d$/.test(text) ? text : `${text.replace(' ', 'T')}Z`;
  const date = new Date(iso);
  return Number.isNaN(date.getTime()) ? null : date;
}

/** "h:mm AM/PM" in local time. */
export function clockTime(date: Date): string {
  const h = date.getHours();
  return `${h % 12 === 0 ? 12 : h % 12}:${pad(date.getMinutes())} ${h < 12 ? 'AM' : 'PM'}`;
}

/** "MMM d, yyyy". */
export function longDate(date: Date): string {
  return `${MONTHS[date.getMonth()]} ${date.getDate()}, ${date.getFullYear()}`;
}

/** "dd/MM/yyyy" of a date text "YYYY-MM-DD" (or a stored time). */
export function dayMonthYear(text: string | null | undefined): string | null {
  if (!text) return null;
  const plain = /^(\d{4})-(\d{2})-(\d{2})$/.exec(text);
  if (plain) return `${plain[3]}/${plain[2]}/${plain[1]}`;
  const date = parseStoredTime(text);
  return date ? `${pad(date.getDate())}/${pad(date.getMonth() + 1)}/${date.getFullYear()}` : text;
}

/** "dd/MM/yyyy HH:mm". */
export function dayMonthYearTime(text: string | null | undefined): string | null {
  const date = parseStoredTime(text);
  if (!date) return null;
  return `${pad(date.getDate())}/${pad(date.getMonth() + 1)}/${date.getFullYear()} ${pad(date.getHours())}:${pad(date.getMinutes())}`;
}

/** The calendar day of a moment on this device, as the core's day arguments take it ("YYYY-MM-DD"). */
export function localDay(date: Date): string {
  return `${date.getFullYear()}-${pad(date.getMonth() + 1)}-${pad(date.getDate())}`;
}
