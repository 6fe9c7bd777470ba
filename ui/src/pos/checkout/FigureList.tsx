// Labelled amounts of a sale (total, paid, change, refunded) as a
// definition list, each figure as the core answered it.
import './checkout.css';

export function FigureList({ figures }: { figures: Array<[label: string, value: string]> }) {
  return (
    <dl className="sale-completed-figures">
      {figures.map(([label, value]) => (
        <div key={label} className="sale-figure">
          <dt>{label}</dt>
          <dd>{value}</dd>
        </div>
      ))}
    </dl>
  );
}
