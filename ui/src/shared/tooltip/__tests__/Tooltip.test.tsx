import { act, fireEvent, render, screen } from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import { afterEach, describe, expect, it, vi } from 'vitest';
import { Tooltip, TooltipProvider } from '../Tooltip';

afterEach(() => vi.useRealTimers());

describe('tooltips', () => {
  it('show after the holder delay of resting on the control, and describe it', () => {
    vi.useFakeTimers();
    render(
      <TooltipProvider delayMs={1000}>
        <Tooltip content="Overview of your inventory health">
          <button type="button">Inventory</button>
        </Tooltip>
      </TooltipProvider>,
    );
    const button = screen.getByRole('button', { name: 'Inventory' });
    fireEvent.mouseEnter(button);
    act(() => vi.advanceTimersByTime(999));
    expect(screen.queryByRole('tooltip')).toBeNull();
    act(() => vi.advanceTimersByTime(1));
    const tip = screen.getByRole('tooltip');
    expect(tip.textContent).toBe('Overview of your inventory health');
    expect(button.getAttribute('aria-describedby')).toBe(tip.id);

    fireEvent.keyDown(button, { key: 'Escape' });
    expect(screen.queryByRole('tooltip')).toBeNull();
  });

  it('never show when the pointer leaves before the delay', () => {
    vi.useFakeTimers();
    render(
      <TooltipProvider>
        <Tooltip content="Close">
          <button type="button">x</button>
        </Tooltip>
      </TooltipProvider>,
    );
    const button = screen.getByRole('button');
    fireEvent.mouseEnter(button);
    act(() => vi.advanceTimersByTime(500));
    fireEvent.mouseLeave(button);
    act(() => vi.advanceTimersByTime(2000));
    expect(screen.queryByRole('tooltip')).toBeNull();
  });

  it('show at once for keyboard focus and hide when focus leaves', async () => {
    render(
      <TooltipProvider>
        <Tooltip content="Minimize">
          <button type="button">_</button>
        </Tooltip>
        <button type="button">next</button>
      </TooltipProvider>,
    );
    await userEvent.tab();
    expect(screen.getByRole('tooltip').textContent).toBe('Minimize');
    await userEvent.tab();
    expect(screen.queryByRole('tooltip')).toBeNull();
  });
});
