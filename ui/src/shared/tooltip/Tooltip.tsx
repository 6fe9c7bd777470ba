// Tooltips. The holder fixes how long a pointer must rest on a control before
// its tooltip shows (1000 ms at the page root); keyboard focus shows it at
// once, and Escape or leaving hides it. The tooltip describes its control
// (aria-describedby), so screen readers hear it without hovering.
import {
  cloneElement,
  createContext,
  useContext,
  useEffect,
  useId,
  useRef,
  useState,
  type FocusEvent,
  type KeyboardEvent,
  type MouseEvent,
  type ReactElement,
  type ReactNode,
} from 'react';
import './tooltip.css';

export const DEFAULT_TOOLTIP_DELAY_MS = 1000;

const TooltipDelay = createContext(DEFAULT_TOOLTIP_DELAY_MS);

export function TooltipProvider({ delayMs = DEFAULT_TOOLTIP_DELAY_MS, children }: { delayMs?: number; children: ReactNode }) {
  return <TooltipDelay.Provider value={delayMs}>{children}</TooltipDelay.Provider>;
}

export function useTooltipDelay(): number {
  return useContext(TooltipDelay);
}

type TriggerProps = {
  'aria-describedby'?: string;
  onMouseEnter?: (e: MouseEvent) => void;
  onMouseLeave?: (e: MouseEvent) => void;
  onFocus?: (e: FocusEvent) => void;
  onBlur?: (e: FocusEvent) => void;
  onKeyDown?: (e: KeyboardEvent) => void;
};

export interface TooltipProps {
  content: ReactNode;
  placement?: 'top' | 'bottom';
  /** 'end' keeps a tooltip at the window's right edge inside the window. */
  align?: 'center' | 'end';
  children: ReactElement<TriggerProps>;
}

export function Tooltip({ content, placement = 'bottom', align = 'center', children }: TooltipProps) {
  const delayMs = useTooltipDelay();
  const id = useId();
  const [visible, setVisible] = useState(false);
  const timer = useRef<ReturnType<typeof setTimeout> | null>(null);

  const cancel = () => {
    if (timer.current !== null) clearTimeout(timer.current);
    timer.current = null;
  };
  useEffect(() => cancel, []);

  const showLater = () => {
    cancel();
    timer.current = setTimeout(() => setVisible(true), delayMs);
  };
  const hide = () => {
    cancel();
    setVisible(false);
  };

  const props = children.props;
  const trigger = cloneElement(children, {
    'aria-describedby': [props['aria-describedby'], visible ? id : undefined].filter(Boolean).join(' ') || undefined,
    onMouseEnter: (e: MouseEvent) => {
      props.onMouseEnter?.(e);
      showLater();
    },
    onMouseLeave: (e: MouseEvent) => {
      props.onMouseLeave?.(e);
      hide();
    },
    onFocus: (e: FocusEvent) => {
      props.onFocus?.(e);
      // Keyboard focus shows the tooltip at once; a click's focus does not.
      let keyboard = false;
      try {
        keyboard = (e.target as HTMLElement).matches(':focus-visible');
      } catch {
        keyboard = false;
      }
      if (keyboard) {
        cancel();
        setVisible(true);
      }
    },
    onBlur: (e: FocusEvent) => {
      props.onBlur?.(e);
      hide();
    },
    onKeyDown: (e: KeyboardEvent) => {
      props.onKeyDown?.(e);
      if (e.key === 'Escape') hide();
    },
  });

  return (
    <span className="tooltip-anchor">
      {trigger}
      {visible && (
        <span role="tooltip" id={id} className={`tooltip tooltip-${placement} tooltip-align-${align}`}>
          {content}
        </span>
      )}
    </span>
  );
}
