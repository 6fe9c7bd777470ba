// How the order screens draw the core's figures: money in the store's
// currency and dates as the screens write them. Nothing here decides a figure.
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

export function money(value: number | null | undefined, currency: string): string {
  if (value === null || value === undefined || !Number.isFinite(value)) return '-';
  return formatterFor(currency)?.format(value) ?? `${currency} ${value.toFixed(2)}`;
}

/** "<code> <amount with en-US grouping>", the PDF's form, which needs no symbol in its font. */
export function codeMoney(value: number, currency: string): string {
  return `${currency || 'NGN'} ${value.toLocaleString('en-US', { minimumFractionDigits: 2, maximumFractionDigits: 2 })}`;
}

const pad = (n: number) => String(n).padStart(2, '0');

function storedTime(text: string): Date | null {
  const iso = /[zZ]|[+-]\d\d:?\d\d$/.test(text) ? text : `${text.replace(' ', 'T')}Z`;
  const date = new Date(iso);
  return Number.isNaN(date.getTime()) ? null : date;
}

/** "dd/mm/yyyy" of a "YYYY-MM-DD" date or a stored time. */
export function dayMonthYear(text: string | null | undefined): string {
  if (!text) return '';
  const plain = /^(\d{4})-(\d{2})-(\d{2})$/.exec(text);
  if (plain) return `${plain[3]}/${plain[2]}/${plain[1]}`;
  const date = storedTime(text);
  return date ? `${pad(date.getDate())}/${pad(date.getMonth() + 1)}/${date.getFullYear()}` : text;
}

const MONTHS = ['Jan', 'Feb', 'Mar', 'Apr', 'May', 'Jun', 'Jul', 'Aug', 'Sep', 'Oct', 'Nov', 'Dec'];

/** "d MMM yyyy, h:mm a". */
export function generatedAt(date: Date): string {
  const h = date.getHours();
  return `${date.getDate()} ${MONTHS[date.getMonth()]} ${date.getFullYear()}, ${h % 12 === 0 ? 12 : h % 12}:${pad(date.getMinutes())} ${h < 12 ? 'AM' : 'PM'}`;
}

/** A typed number, or undefined when the box is empty; anything else goes to the core as typed so it can refuse it. */
export function typedNumber(text: string): number | undefined {
  if (text.trim() === '') return undefined;
  const n = Number(text);
  // Text that is not a number is sent as typed: JSON has no NaN, and the core's refusal names the field.
  return Number.isFinite(n) ? n : (text as unknown as number);
}
