import { render, screen, within } from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import { beforeEach, describe, expect, it, vi } from 'vitest';
import { chunkReloadKey, isChunkLoadError, setCrashReporter } from '../../../lib/crash';
import { reloadPage } from '../../../lib/page';
import { ErrorBoundary } from '../ErrorBoundary';
import { handleUncaught } from '../GlobalErrorListener';

vi.mock('../../../lib/page', async (importOriginal) => ({
  ...(await importOriginal<typeof import('../../../lib/page')>()),
  reloadPage: vi.fn(),
}));

const reporter = vi.fn();

beforeEach(() => {
  vi.mocked(reloadPage).mockClear();
  reporter.mockClear();
  setCrashReporter(reporter);
  return () => setCrashReporter(null);
});

describe('isChunkLoadError', () => {
  it.each([
    ['Loading chunk 42 failed.', true],
    ['Loading CSS chunk pos failed', true],
    ['Failed to fetch dynamically imported module: /assets/pos.js', true],
    ['Importing a module script failed.', true],
    ['error loading dynamically imported module', true],
    ["Unexpected token '<'", true],
    ["Unexpected token '<', \"<!doctype \"... is not valid JSON", false],
    ['Failed to fetch', false],
  ])('%j -> %s', (message, expected) => {
    expect(isChunkLoadError(new Error(message))).toBe(expected);
  });
});

describe('uncaught errors', () => {
  it('reload once per build for a failed chunk load, then are reported', () => {
    const error = new Error('Failed to fetch dynamically imported module: /assets/pos.js');
    handleUncaught(error);
    expect(reloadPage).toHaveBeenCalledTimes(1);
    expect(window.localStorage.getItem(chunkReloadKey())).not.toBeNull();
    handleUncaught(error);
    expect(reloadPage).toHaveBeenCalledTimes(1);
    expect(reporter).toHaveBeenCalledWith(error, true, {});
  });

  it('ignore layout-observer noise and report anything else as fatal', () => {
    handleUncaught(new Error('ResizeObserver loop completed with undelivered notifications.'));
    expect(reporter).not.toHaveBeenCalled();
    handleUncaught('plain text rejection');
    expect(reporter).toHaveBeenCalledWith('plain text rejection', true, {});
  });
});

describe('the error boundary', () => {
  function Explodes(): never {
    throw new Error('render failed');
  }

  it('reports the crash and offers a reset behind its own confirmation', async () => {
    vi.spyOn(console, 'error').mockImplementation(() => {});
    window.localStorage.setItem('kelvane-ui-theme', 'dark');
    render(
      <ErrorBoundary>
        <Explodes />
      </ErrorBoundary>,
    );
    expect(screen.getByText('The application encountered an unexpected interface crash:')).toBeTruthy();
    expect(reporter).toHaveBeenCalledWith(expect.objectContaining({ message: 'render failed' }), true, expect.objectContaining({ area: 'ui' }));

    await userEvent.click(screen.getByRole('button', { name: 'Reset App Data' }));
    const dialog = screen.getByRole('alertdialog');
    expect(
      within(dialog).getByText(
        'This deletes all data stored on this device, including any sales, stock changes and counts that have not yet synced to the cloud. Those are not recoverable. Try reloading first, and only reset if support has told you to.',
      ),
    ).toBeTruthy();
    await userEvent.click(within(dialog).getByRole('button', { name: 'Keep my data' }));
    expect(window.localStorage.getItem('kelvane-ui-theme')).toBe('dark');

    await userEvent.click(screen.getByRole('button', { name: 'Reset App Data' }));
    await userEvent.click(screen.getByRole('button', { name: 'Delete local data and reset' }));
    await vi.waitFor(() => expect(reloadPage).toHaveBeenCalledTimes(1));
    expect(window.localStorage.length).toBe(0);
  });
});
