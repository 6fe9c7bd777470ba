// The form every editable section is drawn in, so Enter in any of its fields
// saves, as the Save button does. The browser's own validation bubbles are
// off: the core judges the input and its refusal shows beneath the field.
// While `busy`, a second Enter or press is ignored; the Save button stays
// focusable (see shared/a11y/busy.ts).
import { forwardRef, type FormEvent, type ReactNode } from 'react';

export interface SubmitFormProps {
  onSubmit: () => void;
  busy?: boolean;
  className?: string;
  id?: string;
  'aria-labelledby'?: string;
  children: ReactNode;
}

export const SubmitForm = forwardRef<HTMLFormElement, SubmitFormProps>(function SubmitForm(
  { onSubmit, busy = false, className, children, ...aria },
  ref,
) {
  function submit(event: FormEvent) {
    event.preventDefault();
    if (!busy) onSubmit();
  }
  return (
    <form ref={ref} className={className} noValidate onSubmit={submit} {...aria}>
      {children}
    </form>
  );
});
