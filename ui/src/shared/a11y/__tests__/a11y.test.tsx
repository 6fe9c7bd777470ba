import { act, render, screen } from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import { describe, expect, it, vi } from 'vitest';
import { useBusyAction } from '../busy';
import { announce, ANNOUNCER_ID } from '../focus';
import { idFrom } from '../ids';
import { gridTarget, nextIndex } from '../roving';

describe('nextIndex (tab lists, radio groups)', () => {
  it.each([
    ['ArrowRight', 0, 3, 'horizontal', 1],
    ['ArrowRight', 2, 3, 'horizontal', 0],
    ['ArrowLeft', 0, 3, 'horizontal', 2],
    ['ArrowDown', 1, 3, 'vertical', 2],
    ['ArrowUp', 0, 3, 'vertical', 2],
    ['Home', 2, 3, 'horizontal', 0],
    ['End', 0, 3, 'horizontal', 2],
    ['ArrowDown', 0, 3, 'horizontal', null],
    ['Enter', 0, 3, 'horizontal', null],
    ['ArrowRight', 0, 0, 'horizontal', null],
  ] as const)('%s from %i of %i (%s) goes to %s', (key, index, count, orientation, expected) => {
    expect(nextIndex(key, index, count, orientation)).toBe(expected);
  });
});

describe('gridTarget (a table of controls)', () => {
  // Rows of controls by the column of their cell: a header row with two
  // controls in column 1, a row with none, a row without column 2.
  const rows = [[{ cell: 1 }, { cell: 1 }, { cell: 2 }], [], [{ cell: 0 }, { cell: 1 }], [{ cell: 0 }, { cell: 1 }, { cell: 2 }]];
  it.each([
    ['ArrowDown keeps the column and passes over a row without controls', 0, 0, 'ArrowDown', false, [2, 1]],
    ['ArrowDown goes past a row missing the column', 0, 2, 'ArrowDown', false, [3, 2]],
    ['ArrowUp from the top stays', 0, 0, 'ArrowUp', false, null],
    ['ArrowRight walks the controls of one cell', 0, 0, 'ArrowRight', false, [0, 1]],
    ['ArrowRight at the end of the row stays', 3, 2, 'ArrowRight', false, null],
    ['ArrowLeft', 3, 2, 'ArrowLeft', false, [3, 1]],
    ['Home goes to the row start', 3, 2, 'Home', false, [3, 0]],
    ['End goes to the row end', 2, 0, 'End', false, [2, 1]],
    ['Ctrl+Home goes to the first control', 3, 1, 'Home', true, [0, 0]],
    ['Ctrl+End goes to the last control', 0, 0, 'End', true, [3, 2]],
    ['another key does nothing', 0, 0, 'a', false, null],
  ] as const)('%s', (_name, row, at, key, ctrl, expected) => {
    expect(gridTarget(rows, row, at, key, ctrl)).toEqual(expected);
  });
});

describe('idFrom', () => {
  it.each([
    [['group', 'Daily work'], 'group-daily-work'],
    [['  Stock   levels '], 'stock-levels'],
    [['Stock & expiry'], 'stock-_26-expiry'],
    [['Stock expiry'], 'stock-expiry'],
    [['Ürün'], '_fcr_fcn'],
    [['a', ''], 'a'],
  ])('%j gives %s', (parts, expected) => {
    const id = idFrom(...parts);
    expect(id).toBe(expected);
    expect(id).not.toMatch(/\s/);
  });
});

function SaveButton({ action }: { action: () => Promise<void> }) {
  const saving = useBusyAction(action);
  return (
    <button type="button" onClick={() => void saving.run()} {...saving.busyProps}>
      Save
    </button>
  );
}

describe('useBusyAction', () => {
  it('keeps the pressed button focused and enabled while it runs, ignoring repeat presses', async () => {
    let finish: () => void = () => {};
    const action = vi.fn(() => new Promise<void>((resolve) => (finish = resolve)));
    const user = userEvent.setup();
    render(<SaveButton action={action} />);
    const button = screen.getByRole('button', { name: 'Save' });
    await user.click(button);
    expect(button.getAttribute('aria-busy')).toBe('true');
    expect(button.getAttribute('aria-disabled')).toBe('true');
    expect((button as HTMLButtonElement).disabled).toBe(false);
    expect(document.activeElement).toBe(button);
    await user.click(button);
    await user.keyboard('{Enter}');
    expect(action).toHaveBeenCalledTimes(1);

    await act(async () => finish());
    expect(button.getAttribute('aria-busy')).toBeNull();
    expect(document.activeElement).toBe(button);
    await user.click(button);
    expect(action).toHaveBeenCalledTimes(2);
  });

  it('is ready again after the action failed', async () => {
    const action = vi.fn().mockRejectedValueOnce(new Error('refused')).mockResolvedValue(undefined);
    const errors: unknown[] = [];
    function Probe() {
      const saving = useBusyAction(action);
      return (
        <button type="button" onClick={() => saving.run().catch((e: unknown) => errors.push(e))} {...saving.busyProps}>
          Save
        </button>
      );
    }
    const user = userEvent.setup();
    render(<Probe />);
    await user.click(screen.getByRole('button', { name: 'Save' }));
    await act(async () => {});
    expect(errors).toHaveLength(1);
    expect(screen.getByRole('button', { name: 'Save' }).getAttribute('aria-busy')).toBeNull();
    await user.click(screen.getByRole('button', { name: 'Save' }));
    expect(action).toHaveBeenCalledTimes(2);
  });
});

describe('announce', () => {
  it('speaks through one polite region, and speaks the same words again when repeated', () => {
    vi.useFakeTimers();
    try {
      announce('Incorrect PIN. Please try again.');
      vi.advanceTimersByTime(60);
      const region = document.getElementById(ANNOUNCER_ID)!;
      expect(region.getAttribute('aria-live')).toBe('polite');
      expect(region.textContent).toBe('Incorrect PIN. Please try again.');
      // Repeating empties the region first, so a screen reader hears a change.
      announce('Incorrect PIN. Please try again.');
      expect(region.textContent).toBe('');
      vi.advanceTimersByTime(60);
      expect(region.textContent).toBe('Incorrect PIN. Please try again.');
      expect(document.querySelectorAll(`#${ANNOUNCER_ID}`)).toHaveLength(1);
    } finally {
      vi.useRealTimers();
    }
  });
});
