// The card of the full-page fault screens (the crash panel, the database
// error screen): a warning icon, a heading, a lead sentence, the error text in
// a code block, then the screen's own actions.
import type { ReactNode } from 'react';
import { WarningIcon } from '../icons';
import './errors.css';

export function FaultCard({
  titleId,
  title,
  lead,
  detail,
  children,
}: {
  titleId: string;
  title: string;
  lead: string;
  detail: string;
  children: ReactNode;
}) {
  return (
    <div className="fault-card">
      <span className="fault-icon">
        <WarningIcon size={28} />
      </span>
      <h1 id={titleId}>{title}</h1>
      <p>{lead}</p>
      <pre className="fault-detail">
        <code>{detail}</code>
      </pre>
      {children}
    </div>
  );
}
