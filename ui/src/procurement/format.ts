// How the order screens draw the core's figures: money in the store's
// currency and dates as the screens write them. Nothing here decides a figure.
import { clockTime, dayMonthYear as storedDayMonthYear, formatMoney } from '../shared/format';

export const money = formatMoney;

/** "<code> <amount with en-US grouping>", the PDF's form, which needs no symbol in its font. */
export function codeMoney(value: number, currency: string): string {
  return `${currency || 'NGN'} ${value.toLocaleString('en-US', { minimumFractionDigits: 2, maximumFractionDigits: 2 })}`;
}

/** "dd/mm/yyyy" of a "YYYY-MM-DD" date or a stored time; empty when there is none. */
export function dayMonthYear(text: string | null | undefined): string {
  return storedDayMonthYear(text) ?? '';
}

const MONTHS = ['Jan', 'Feb', 'Mar', 'Apr', 'May', 'Jun', 'Jul', 'Aug', 'Sep', 'Oct', 'Nov', 'Dec'];

/** "d MMM yyyy, h:mm a". */
export function generatedAt(date: Date): string {
  return `${date.getDate()} ${MONTHS[date.getMonth()]} ${date.getFullYear()}, ${clockTime(date)}`;
}

/** A typed number, or undefined when the box is empty; anything else goes to the core as typed so it can refuse it. */
export function typedNumber(text: string): number | undefined {
  if (text.trim() === '') return undefined;
  const n = Number(text);
  // Text that is not a number is sent as typed: JSON has no NaN, and the core's refusal names the field.
  return Number.isFinite(n) ? n : (text as unknown as number);
}
