// Money as every screen draws it, in the store's currency. The figures come
// from the core; nothing here rounds or decides an amount.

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
