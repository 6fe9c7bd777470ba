// Roving focus: a composite widget (tab list, radio group, grid) is one Tab
// stop, and the arrow keys move inside it. Only the current item has
// tabindex 0; the rest have -1, so Tab leaves the widget in one press.
import { useCallback, useLayoutEffect, useRef, type FocusEvent, type KeyboardEvent, type RefObject } from 'react';

export type Orientation = 'horizontal' | 'vertical';

/**
 * The index an arrow, Home or End key moves to in a list of `count` items,
 * wrapping at the ends; null for any other key.
 */
export function nextIndex(key: string, index: number, count: number, orientation: Orientation = 'horizontal'): number | null {
  if (count <= 0) return null;
  const back = orientation === 'horizontal' ? 'ArrowLeft' : 'ArrowUp';
  const forward = orientation === 'horizontal' ? 'ArrowRight' : 'ArrowDown';
  if (key === forward) return (index + 1) % count;
  if (key === back) return (index - 1 + count) % count;
  if (key === 'Home') return 0;
  if (key === 'End') return count - 1;
  return null;
}

// What the grid treats as its items: anything a user can focus in a cell.
const ITEM =
  'button:not([disabled]), a[href], input:not([disabled]):not([type="hidden"]), select:not([disabled]), textarea:not([disabled]), [tabindex]';

function itemsOf(table: HTMLTableElement): HTMLElement[] {
  return Array.from(table.querySelectorAll<HTMLElement>(ITEM)).filter((el) => el.closest('[hidden], [inert], [role="tooltip"]') === null);
}

function rowsOf(table: HTMLTableElement): { cell: number; el: HTMLElement }[][] {
  return Array.from(table.rows).map((row) =>
    Array.from(row.querySelectorAll<HTMLElement>(ITEM))
      .filter((el) => el.closest('tr') === row && el.closest('[hidden], [inert], [role="tooltip"]') === null)
      .map((el) => ({ cell: (el.closest('td, th') as HTMLTableCellElement | null)?.cellIndex ?? 0, el })),
  );
}

/** Where a key moves from the item at `row`/`at` (its place in the row's items). */
export function gridTarget(
  rows: { cell: number }[][],
  row: number,
  at: number,
  key: string,
  ctrl: boolean,
): [number, number] | null {
  const items = rows[row];
  if (items === undefined || items[at] === undefined) return null;
  const filled = rows.map((_, i) => i).filter((i) => rows[i]!.length > 0);
  if (ctrl && key === 'Home') return filled.length > 0 ? [filled[0]!, 0] : null;
  if (ctrl && key === 'End') {
    const last = filled[filled.length - 1];
    return last === undefined ? null : [last, rows[last]!.length - 1];
  }
  if (key === 'ArrowLeft') return at > 0 ? [row, at - 1] : null;
  if (key === 'ArrowRight') return at < items.length - 1 ? [row, at + 1] : null;
  if (key === 'Home') return [row, 0];
  if (key === 'End') return [row, items.length - 1];
  if (key !== 'ArrowUp' && key !== 'ArrowDown') return null;
  const cell = items[at]!.cell;
  const step = key === 'ArrowDown' ? 1 : -1;
  // The nearest row that has an item in the same column; rows without one are passed over.
  for (let r = row + step; r >= 0 && r < rows.length; r += step) {
    const index = rows[r]!.findIndex((item) => item.cell === cell);
    if (index >= 0) return [r, index];
  }
  return null;
}

/**
 * Makes a table one Tab stop with arrow-key movement between its controls:
 * up and down keep the column, left and right walk the row's controls,
 * Home/End the row's ends, Ctrl+Home/End the table's. The control last
 * focused keeps the Tab stop across re-renders; when it goes away the first
 * control takes it.
 */
export function useRovingGrid(tableRef: RefObject<HTMLTableElement | null>): {
  onKeyDown: (event: KeyboardEvent<HTMLTableElement>) => void;
  onFocus: (event: FocusEvent<HTMLTableElement>) => void;
} {
  const current = useRef<HTMLElement | null>(null);

  const sync = useCallback(() => {
    const table = tableRef.current;
    if (table === null) return;
    const items = itemsOf(table);
    if (current.current === null || !current.current.isConnected || !table.contains(current.current)) current.current = items[0] ?? null;
    for (const el of items) el.tabIndex = el === current.current ? 0 : -1;
  }, [tableRef]);

  // Every render may add or drop rows and controls.
  useLayoutEffect(sync);

  const onFocus = useCallback(
    (event: FocusEvent<HTMLTableElement>) => {
      const table = tableRef.current;
      if (table === null || !(event.target instanceof HTMLElement)) return;
      if (!itemsOf(table).includes(event.target)) return;
      current.current = event.target;
      sync();
    },
    [tableRef, sync],
  );

  const onKeyDown = useCallback(
    (event: KeyboardEvent<HTMLTableElement>) => {
      const table = tableRef.current;
      if (table === null || event.altKey || event.metaKey) return;
      const rows = rowsOf(table);
      let row = -1;
      let at = -1;
      rows.forEach((items, r) => {
        const i = items.findIndex((item) => item.el === event.target);
        if (i >= 0) [row, at] = [r, i];
      });
      if (row < 0) return;
      const target = gridTarget(rows, row, at, event.key, event.ctrlKey);
      if (target === null) {
        // Arrows at an edge still belong to the grid, not to page scrolling.
        if (event.key.startsWith('Arrow')) event.preventDefault();
        return;
      }
      event.preventDefault();
      const el = rows[target[0]]![target[1]]!.el;
      current.current = el;
      sync();
      el.focus();
    },
    [tableRef, sync],
  );

  return { onKeyDown, onFocus };
}
