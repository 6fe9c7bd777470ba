// Dates and the re-link countdown as the staff and sessions screens print
// them, in the device's own time zone.
const two = (n: number) => String(n).padStart(2, '0');

/** dd/MM/yyyy of an ISO time; "" for none or an unreadable one. */
export function formatDate(iso: string | null | undefined): string {
  if (iso === null || iso === undefined || iso === '') return '';
  const d = new Date(iso);
  if (Number.isNaN(d.getTime())) return '';
  return `${two(d.getDate())}/${two(d.getMonth() + 1)}/${d.getFullYear()}`;
}

/** dd/MM/yyyy HH:mm of an ISO time. */
export function formatDateTime(iso: string | null | undefined): string {
  const date = formatDate(iso);
  if (date === '') return '';
  const d = new Date(iso as string);
  return `${date} ${two(d.getHours())}:${two(d.getMinutes())}`;
}

/**
 * The countdown line of a re-link code at `nowMs`: "Expires in {m}:{ss} (at
 * {dd/MM/yyyy HH:mm})", or null once it has expired (or has no readable end).
 */
export function expiryText(expiresAt: string | null, nowMs: number): string | null {
  if (expiresAt === null) return null;
  const end = new Date(expiresAt).getTime();
  if (Number.isNaN(end)) return null;
  const left = Math.ceil((end - nowMs) / 1000);
  if (left <= 0) return null;
  return `Expires in ${Math.floor(left / 60)}:${two(left % 60)} (at ${formatDateTime(expiresAt)})`;
}

/** A re-link code as typed: spaces removed, upper-cased, at most 12 characters. */
export function typedRelinkCode(input: string): string {
  return input.replace(/\s+/g, '').toUpperCase().slice(0, 12);
}
