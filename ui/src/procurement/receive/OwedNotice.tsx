// "Some of this delivery was already sold": the core's texts for the owed
// units a delivery will settle first.
import type { OwedNotice as Notice } from '../api/procurement';

export function OwedNotice({ notice }: { notice: Notice | undefined }) {
  if (notice === undefined || notice.rows.length === 0) return null;
  return (
    <section className="po-owed" aria-label="Some of this delivery was already sold">
      <h3>Some of this delivery was already sold</h3>
      <ul>
        {notice.rows.map((row) => (
          <li key={row.productId}>
            {row.name}: {row.text}
          </li>
        ))}
      </ul>
      {notice.closing && <p>{notice.closing}</p>}
    </section>
  );
}
