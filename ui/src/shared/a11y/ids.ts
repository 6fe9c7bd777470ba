// Element ids made from display text ("Daily work"): an id with a space in it
// cannot be named by aria-labelledby or aria-controls, which split the value
// on spaces. Spaces become "-"; any other character an id should not carry
// becomes "_" and its code point, so "Stock & expiry" and "Stock expiry"
// stay apart and text in any script still gives a non-empty id.
export function idFrom(...parts: string[]): string {
  return parts
    .map((part) =>
      Array.from(part.trim().toLowerCase().replace(/\s+/g, '-'))
        .map((c) => (/[a-z0-9_-]/.test(c) ? c : `_${c.codePointAt(0)!.toString(16)}`))
        .join(''),
    )
    .filter((part) => part !== '')
    .join('-');
}
