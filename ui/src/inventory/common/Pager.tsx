// Previous / Next over a paged answer, with where the user is. The ends are
// aria-disabled rather than disabled, so the button that was just pressed
// keeps focus when it reaches the first or the last page.
export function Pager({
  offset,
  limit,
  total,
  noun,
  onOffset,
}: {
  offset: number;
  limit: number;
  total: number;
  noun: string;
  onOffset: (offset: number) => void;
}) {
  const pages = Math.max(1, Math.ceil(total / limit));
  const page = Math.floor(offset / limit) + 1;
  const atFirst = page <= 1;
  const atLast = page >= pages;
  return (
    <nav className="inv-pager" aria-label="Pages">
      <button type="button" className="btn" aria-disabled={atFirst} onClick={() => !atFirst && onOffset(Math.max(0, offset - limit))}>
        Previous
      </button>
      <span aria-live="polite">
        Page {page} of {pages} · {total.toLocaleString('en-US')} {noun}
      </span>
      <button type="button" className="btn" aria-disabled={atLast} onClick={() => !atLast && onOffset(offset + limit)}>
        Next
      </button>
    </nav>
  );
}
