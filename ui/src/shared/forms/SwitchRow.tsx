// A labelled on/off switch in a settings row; where the row is only read,
// the setting's state is shown as text in the switch's place.
import { useId, type ReactNode } from 'react';
import { busyProps } from '../a11y/busy';
import './forms.css';

export function SwitchRow({
  label,
  description,
  checked,
  disabled = false,
  busy = false,
  stateText,
  onChange,
}: {
  label: string;
  description?: ReactNode;
  checked: boolean;
  /** The switch cannot change here (a section not being edited). */
  disabled?: boolean;
  /** A change is being saved: presses are ignored and focus stays. */
  busy?: boolean;
  /** Shown instead of the switch where the setting is read, not changed ("Enabled", "Hidden"). */
  stateText?: string;
  onChange: (checked: boolean) => void;
}) {
  const labelId = useId();
  const descriptionId = useId();
  return (
    <div className="switch-row">
      <div className="switch-row-text">
        <span id={labelId} className="switch-row-label">
          {label}
        </span>
        {description !== undefined && (
          <span id={descriptionId} className="switch-row-description">
            {description}
          </span>
        )}
      </div>
      {stateText !== undefined ? (
        <span className="switch-row-state">{stateText}</span>
      ) : (
      <button
        type="button"
        role="switch"
        aria-checked={checked}
        aria-labelledby={labelId}
        {...(description !== undefined ? { 'aria-describedby': descriptionId } : {})}
        className="switch"
        disabled={disabled}
        {...busyProps(busy)}
        onClick={() => {
          if (!busy) onChange(!checked);
        }}
      >
        <span className="switch-thumb" />
      </button>
      )}
    </div>
  );
}
