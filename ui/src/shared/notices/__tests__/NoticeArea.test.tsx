import { act, render, screen, within } from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import { afterEach, describe, expect, it, vi } from 'vitest';
import { notify, notifyError } from '../../../lib/notices';
import { BridgeError } from '../../../lib/errors';
import { NoticeArea } from '../NoticeArea';

afterEach(() => vi.useRealTimers());

describe('the notice area', () => {
  it.each([
    ['success', 4000],
    ['info', 4000],
    ['warning', 6000],
    ['error', 6000],
  ] as const)('shows a %s notice in the one live list and drops it after %i ms', (kind, ms) => {
    vi.useFakeTimers();
    render(<NoticeArea />);
    act(() => {
      notify({ kind, title: 'Heads up', message: `A ${kind} notice` });
    });
    const notice = screen.getByRole('listitem');
    // Spoken by the list it is added to; a live role of its own would speak it again.
    expect(notice.closest('[aria-live]')?.getAttribute('aria-live')).toBe('polite');
    expect(notice.closest('[aria-live]')?.tagName).toBe('OL');
    expect(notice.getAttribute('role')).toBeNull();
    expect(notice.getAttribute('data-kind')).toBe(kind);
    expect(within(notice).getByText(`A ${kind} notice`)).toBeTruthy();
    act(() => vi.advanceTimersByTime(ms - 1));
    expect(screen.queryByText(`A ${kind} notice`)).not.toBeNull();
    act(() => vi.advanceTimersByTime(1));
    expect(screen.queryByText(`A ${kind} notice`)).toBeNull();
  });

  it('shows a failed call by its code and message, and can be dismissed', async () => {
    render(<NoticeArea />);
    act(() => {
      notifyError(new BridgeError('This tab is read-only because another tab holds the database.', 'read_only'));
    });
    const notice = screen.getByRole('listitem');
    expect(notice.getAttribute('data-kind')).toBe('warning');
    expect(within(notice).getByText('Read-only')).toBeTruthy();
    expect(within(notice).getByText('This tab is read-only because another tab holds the database.')).toBeTruthy();
    await userEvent.click(within(notice).getByRole('button', { name: 'Dismiss notification' }));
    expect(screen.queryByRole('listitem')).toBeNull();
  });
});
