import { act, render, screen, within } from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { reloadPage } from '../../lib/page';
import { DatabaseProvider } from '../components/DatabaseProvider';
import { hostError, installNative } from '../../test/nativeStub';

vi.mock('../../lib/page', async (importOriginal) => ({
  ...(await importOriginal<typeof import('../../lib/page')>()),
  reloadPage: vi.fn(),
}));

const DIALOG_TEXT =
  "This deletes this device's local database and signs you out. A copy of the unreadable database is kept on this device so support can recover it, and anything already synced will come back from the cloud after you sign in again. Anything that never synced will be lost.";
const RESET_FAILED =
  'Could not clear the local database, so nothing was reset. Close any other Kelvane tabs and try again.';

function failOpen(message = 'unable to open database file: /data/kelvane.db') {
  installNative('linux', {
    'plugin:sql|load': () => {
      throw hostError(message, 'unavailable');
    },
  });
}

async function renderFailedOpen() {
  vi.spyOn(console, 'error').mockImplementation(() => {});
  render(
    <DatabaseProvider>
      <p>the page</p>
    </DatabaseProvider>,
  );
  await screen.findByRole('heading', { name: 'Database Error' });
}

async function openConfirmation() {
  await userEvent.click(screen.getByRole('button', { name: 'Reset App Data' }));
  return screen.getByRole('alertdialog', { name: 'Reset all local data?' });
}

beforeEach(() => {
  vi.mocked(reloadPage).mockClear();
  window.localStorage.setItem('kelvane-ui-theme', 'dark');
  window.localStorage.setItem('vossil_device_id', 'KLV-ABCDEF123');
});

afterEach(() => vi.useRealTimers());

describe('the database error screen', () => {
  it('replaces the page and shows the failure in its exact words', async () => {
    failOpen('unable to open database file: /data/kelvane.db');
    await renderFailedOpen();

    expect(screen.queryByText('the page')).toBeNull();
    expect(screen.getByText('Kelvane encountered a critical error while setting up your local database:')).toBeTruthy();
    const code = screen.getByText('unable to open database file: /data/kelvane.db');
    expect(code.tagName).toBe('CODE');
    expect(console.error).toHaveBeenCalledWith('[DB] Failed to initialize database:', expect.objectContaining({ code: 'unavailable' }));
  });

  it('"Retry Connection" reloads the page', async () => {
    failOpen();
    await renderFailedOpen();
    await userEvent.click(screen.getByRole('button', { name: 'Retry Connection' }));
    expect(reloadPage).toHaveBeenCalledTimes(1);
  });

  it('"Reset App Data" asks first, with the confirmation text and its two buttons', async () => {
    failOpen();
    await renderFailedOpen();
    const dialog = await openConfirmation();
    expect(within(dialog).getByText(DIALOG_TEXT)).toBeTruthy();
    expect(within(dialog).getAllByRole('button').map((b) => b.textContent)).toEqual(['Cancel', 'Reset App Data']);
  });

  it.each([
    ['Cancel', async () => userEvent.click(screen.getByRole('button', { name: 'Cancel' }))],
    ['Escape', async () => userEvent.keyboard('{Escape}')],
  ])('%s closes the confirmation and keeps every stored entry', async (_label, dismiss) => {
    failOpen();
    await renderFailedOpen();
    await openConfirmation();
    await dismiss();
    expect(screen.queryByRole('alertdialog')).toBeNull();
    expect(window.localStorage.length).toBe(2);
    expect(reloadPage).not.toHaveBeenCalled();
  });

  it.each([
    ['clicking "Reset App Data"', async (dialog: HTMLElement) => userEvent.click(within(dialog).getByRole('button', { name: 'Reset App Data' }))],
    ['pressing Enter', async () => userEvent.keyboard('{Enter}')],
  ])('confirming by %s clears local storage and reloads', async (_label, confirm) => {
    failOpen();
    await renderFailedOpen();
    window.sessionStorage.setItem('kelvane_serve_token', 'tok');
    const dialog = await openConfirmation();
    await confirm(dialog);
    await vi.waitFor(() => expect(reloadPage).toHaveBeenCalledTimes(1));
    expect(window.localStorage.length).toBe(0);
    expect(window.sessionStorage.getItem('kelvane_serve_token')).toBe('tok');
  });

  it('when the database cannot be discarded, shows the failure notice for 10 s and changes nothing', async () => {
    // A page with no core behind it has nothing this build could discard.
    vi.spyOn(console, 'error').mockImplementation(() => {});
    render(
      <DatabaseProvider>
        <p>the page</p>
      </DatabaseProvider>,
    );
    await screen.findByRole('heading', { name: 'Database Error' });
    vi.useFakeTimers({ shouldAdvanceTime: true });
    const dialog = await openConfirmation();
    await userEvent.click(within(dialog).getByRole('button', { name: 'Reset App Data' }));

    const notice = (await screen.findByText(RESET_FAILED)).closest('li[data-kind="error"]') as HTMLElement;
    expect(within(notice).getByText(RESET_FAILED)).toBeTruthy();
    expect(window.localStorage.length).toBe(2);
    expect(reloadPage).not.toHaveBeenCalled();

    act(() => vi.advanceTimersByTime(9900));
    expect(screen.queryByText(RESET_FAILED)).not.toBeNull();
    act(() => vi.advanceTimersByTime(200));
    expect(screen.queryByText(RESET_FAILED)).toBeNull();
  });
});
