import { act, fireEvent, render, screen, within } from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import { describe, expect, it } from 'vitest';
import { NoticeArea } from '../../shared/notices/NoticeArea';
import { TitleBar } from '../components/TitleBar';
import { hostError, installNative } from '../../test/nativeStub';

const rootVar = (name: string) => document.documentElement.style.getPropertyValue(name);
const windowCommands = (stub: ReturnType<typeof installNative>) =>
  stub.calls().map(([c]) => c).filter((c) => c !== 'plugin:window|is_maximized');

describe('which title bar is drawn', () => {
  it.each([
    // platform,  bar,       caption or name,   --host-top, --host-bottom
    ['linux', 'desktop', 'Kelvane', '40px', '0px'],
    ['windows', 'desktop', 'Kelvane', '40px', '0px'],
    ['Windows', 'desktop', 'Kelvane', '40px', '0px'],
    ['macos', 'mac', 'Secure Session', '40px', '0px'],
    ['darwin', 'mac', 'Secure Session', '40px', '0px'],
    ['android', null, null, 'max(env(safe-area-inset-top, 0px), 24px)', 'max(env(safe-area-inset-bottom, 0px), 16px)'],
    ['ios', null, null, 'max(env(safe-area-inset-top, 0px), 24px)', 'max(env(safe-area-inset-bottom, 0px), 16px)'],
  ])('on %s: %s bar showing %j, host-top %s, host-bottom %s', (platform, kind, text, top, bottom) => {
    installNative(platform, { 'plugin:window|is_maximized': () => false });
    const { container } = render(<TitleBar />);
    const bar = container.querySelector('header.host-titlebar');
    expect(bar?.getAttribute('data-platform-kind') ?? null).toBe(kind);
    if (text !== null) expect(within(bar as HTMLElement).getByText(text)).toBeTruthy();
    expect([rootVar('--host-top'), rootVar('--host-bottom')]).toEqual([top, bottom]);
  });

  it('outside the native window draws nothing and leaves no room', () => {
    window.__KELVANE_LOOPBACK__ = { bridgeUrl: '/bridge', eventsUrl: '/events' };
    const { container } = render(<TitleBar />);
    expect(container.innerHTML).toBe('');
    expect([rootVar('--host-top'), rootVar('--host-bottom')]).toEqual(['0px', '0px']);
  });
});

describe('the window buttons', () => {
  it('on macOS sit at the left as close, minimize, maximize', () => {
    installNative('macos', { 'plugin:window|is_maximized': () => false });
    render(<TitleBar />);
    const labels = screen.getAllByRole('button').map((b) => b.getAttribute('aria-label'));
    expect(labels).toEqual(['Close', 'Minimize', 'Maximize']);
  });

  it('elsewhere are minimize, maximize, close, and each sends its command', async () => {
    const stub = installNative('linux', {
      'plugin:window|is_maximized': () => false,
      'plugin:window|minimize': () => null,
      'plugin:window|toggle_maximize': () => null,
      'plugin:window|close': () => null,
    });
    render(<TitleBar />);
    const buttons = screen.getAllByRole('button');
    expect(buttons.map((b) => b.getAttribute('aria-label'))).toEqual(['Minimize', 'Maximize', 'Close']);
    for (const button of buttons) await userEvent.click(button);
    expect(windowCommands(stub)).toEqual(['plugin:window|minimize', 'plugin:window|toggle_maximize', 'plugin:window|close']);
  });

  it('shows Restore while maximized, reading the state again after each resize', async () => {
    let maximized = false;
    installNative('linux', { 'plugin:window|is_maximized': () => maximized });
    render(<TitleBar />);
    expect(await screen.findByRole('button', { name: 'Maximize' })).toBeTruthy();
    maximized = true;
    act(() => {
      window.dispatchEvent(new Event('resize'));
    });
    expect(await screen.findByRole('button', { name: 'Restore' })).toBeTruthy();
  });

  it('shows a refused window command as an error notice', async () => {
    installNative('linux', {
      'plugin:window|is_maximized': () => false,
      'plugin:window|minimize': () => {
        throw hostError('Command plugin:window|minimize is not allowed for this window', 'permission_denied');
      },
    });
    render(
      <>
        <TitleBar />
        <NoticeArea />
      </>,
    );
    await userEvent.click(screen.getByRole('button', { name: 'Minimize' }));
    const notice = (await screen.findByText(/is not allowed for this window/)).closest('li[data-kind="error"]') as HTMLElement;
    expect(notice.textContent).toContain('Not allowed');
    expect(notice.textContent).toContain('Command plugin:window|minimize is not allowed for this window');
  });
});

describe('pressing on the bar', () => {
  it.each([
    ['a primary press on the bar starts dragging', { button: 0, detail: 1 }, 'bar', ['plugin:window|start_dragging']],
    ['a double click toggles maximize', { button: 0, detail: 2 }, 'bar', ['plugin:window|toggle_maximize']],
    ['a secondary press does nothing', { button: 2, detail: 1 }, 'bar', []],
    ['a press on a button does not drag', { button: 0, detail: 1 }, 'button', []],
  ])('%s', async (_label, init, where, expected) => {
    const stub = installNative('linux', {
      'plugin:window|is_maximized': () => false,
      'plugin:window|start_dragging': () => null,
      'plugin:window|toggle_maximize': () => null,
    });
    const { container } = render(<TitleBar />);
    const target = where === 'bar' ? screen.getByText('Kelvane') : screen.getByRole('button', { name: 'Close' });
    fireEvent.mouseDown(target, init);
    await act(async () => {});
    expect(windowCommands(stub)).toEqual(expected);
    expect(container.querySelector('header')).not.toBeNull();
  });
});
