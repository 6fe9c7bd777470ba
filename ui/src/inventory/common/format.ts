// How figures the core computed are drawn: money in the store's currency,
// counts with their unit, dates as the screens write them. Nothing here
// decides a figure.

export { currencySymbol, formatMoney } from '../../shared/format/money';
export { clockTime, parseStoredTime } from '../../shared/format/time';
import { parseStoredTime } from '../../shared/format/time';

/** "<n> <unit>" with an "s" unless n is 1. */
export function unitCount(n: number, unit: string | null | undefined): string {
  const word = unit && unit.trim() !== '' ? unit : 'Unit';
  return `${n.toLocaleString('en-US')} ${word}${n === 1 ? '' : 's'}`;
}

const MONTHS = ['Jan', 'Feb', 'Mar', 'Apr', 'May', 'Jun', 'Jul', 'Aug', 'Sep', 'Oct', 'Nov', 'Dec'];
const pad = (n: number) => String(n).padStart(2, '0');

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
