// The empty and failure states of a list: a heading, a sentence and, for a
// failure, the way to try again.
import type { ReactNode } from 'react';

export function StateCard({ title, text, action }: { title: string; text: string; action?: ReactNode }) {
  return (
    <section className="inv-state" aria-live="polite">
      <h2>{title}</h2>
      <p>{text}</p>
      {action}
    </section>
  );
}
