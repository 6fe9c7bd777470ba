import { act, screen, waitFor, within } from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import { afterEach, describe, expect, it, vi } from 'vitest';
import { ANNOUNCER_ID } from '../../shared/a11y/focus';
import { ADA, BOLA, installFakeCore } from '../../test/fakeCore';
import { renderedPath, renderRoute } from '../../test/renderRoute';

const notices = () => within(screen.getByRole('region', { name: 'Notifications' }));
const announced = () => document.getElementById(ANNOUNCER_ID)?.textContent ?? '';
const recent = (...users: (typeof ADA)[]) =>
  users.map((u) => ({ id: u.id, first_name: u.first_name, last_name: u.last_name, username: u.username, role: u.role }));

function touchScreen(coarse: boolean) {
  window.matchMedia = vi.fn((query: string) => ({
    matches: coarse && query === '(pointer: coarse)',
    media: query,
    addEventListener: () => {},
    removeEventListener: () => {},
  })) as unknown as typeof window.matchMedia;
}

afterEach(() => {
  vi.useRealTimers();
  // @ts-expect-error jsdom has no matchMedia of its own
  delete window.matchMedia;
});

describe('the sign-in page on a device without users', () => {
  it('offers set-up and restore instead of a form', async () => {
    installFakeCore({ users: [] });
    renderRoute('/login');
    expect(await screen.findByRole('heading', { level: 1, name: 'No Local Accounts Found' })).toBeTruthy();
    expect(screen.getByText(/This device hasn't been set up yet/)).toBeTruthy();
    expect(screen.getByRole('link', { name: 'Restore from Cloud' }).getAttribute('href')).toBe('/login?tab=setup&step=cloud');
    expect(screen.getByRole('link', { name: 'Setup New Store' }).getAttribute('href')).toBe('/login?tab=setup');
    expect(screen.getByRole('link', { name: 'Restore Now' }).getAttribute('href')).toBe('/login?tab=setup&step=backup');
    expect(screen.queryByLabelText('PIN')).toBeNull();
  });
});

describe('the credentials form', () => {
  it('signs in with a lower-cased username and a 4-digit PIN, busy while the core checks', async () => {
    const core = installFakeCore();
    let release: () => void = () => {};
    core.override('identity.login', (args) => new Promise((resolve) => (release = () => resolve(core.answer('identity.login', args)))));
    const user = userEvent.setup();
    renderRoute('/login');

    await user.type(await screen.findByLabelText('Username or Email'), 'ADA');
    expect((screen.getByLabelText('Username or Email') as HTMLInputElement).value).toBe('ada');
    const submit = screen.getByRole('button', { name: 'Authorize Entry' });
    await user.type(screen.getByLabelText('PIN'), '12x3');
    expect(submit.getAttribute('aria-disabled')).toBe('true'); // three digits only
    await user.type(screen.getByLabelText('PIN'), '4');
    expect(submit.getAttribute('aria-disabled')).toBeNull();

    await user.click(submit);
    expect(submit.getAttribute('aria-busy')).toBe('true');
    // Busy, not disabled: the pressed button keeps focus, and a second press is ignored.
    expect(document.activeElement).toBe(submit);
    await user.click(submit);
    expect(core.calls('identity.login')).toHaveLength(1);
    await act(async () => release());
    expect(await screen.findByRole('heading', { level: 1, name: 'Dashboard' })).toBeTruthy();
    expect(notices().getByText('Welcome back!')).toBeTruthy();
    expect(core.calls('identity.login')).toEqual([{ identifier: 'ada', secret: '1234' }]);
  });

  it('clears the PIN and says so when the core refuses it', async () => {
    installFakeCore();
    const user = userEvent.setup();
    renderRoute('/login');
    await user.type(await screen.findByLabelText('Username or Email'), 'ada');
    await user.type(screen.getByLabelText('PIN'), '9999');
    const submit = screen.getByRole('button', { name: 'Authorize Entry' });
    await user.click(submit);
    expect(await notices().findByText('Invalid credentials. Please try again.')).toBeTruthy();
    expect((screen.getByLabelText('PIN') as HTMLInputElement).value).toBe('');
    // The emptied form cannot be sent again, yet the button keeps focus.
    expect(document.activeElement).toBe(submit);
    expect(renderedPath()).toBe('/login');
  });

  it("shows the core's message when sign-in is refused outright", async () => {
    const core = installFakeCore();
    core.state.failures.ada = { count: 5, lockedUntil: core.state.now + 30000 };
    const user = userEvent.setup();
    renderRoute('/login');
    await user.type(await screen.findByLabelText('Username or Email'), 'ada');
    await user.type(screen.getByLabelText('PIN'), '1234');
    await user.click(screen.getByRole('button', { name: 'Authorize Entry' }));
    expect(await notices().findByText('Too many failed attempts. Try again in 30s.')).toBeTruthy();
  });

  it('turns the PIN into a password field for an e-mail no local user holds', async () => {
    const core = installFakeCore();
    const user = userEvent.setup();
    renderRoute('/login');
    await user.type(await screen.findByLabelText('Username or Email'), 'owner@cloud.test');
    const field = await screen.findByLabelText('PIN or Access code', {}, { timeout: 2000 });
    expect(field.getAttribute('placeholder')).toBe('PIN, password, or 12-digit code');
    expect(core.calls('identity.hasLocalUser').at(-1)).toEqual({ identifier: 'owner@cloud.test' });
    const submit = screen.getByRole('button', { name: 'Authorize Entry' });
    await user.type(field, 'abc');
    expect(submit.getAttribute('aria-disabled')).toBe('true');
    await user.type(field, 'd');
    expect(submit.getAttribute('aria-disabled')).toBeNull();
  });

  it('is a plain form in mode=new, with Cancel back to the dashboard', async () => {
    installFakeCore({ recentUsers: recent(ADA) });
    renderRoute('/login?mode=new');
    expect(await screen.findByRole('heading', { level: 1, name: 'Sign In' })).toBeTruthy();
    expect(screen.queryByRole('link', { name: 'Create account' })).toBeNull();
    expect(screen.getByRole('button', { name: 'Cancel' })).toBeTruthy();
  });
});

describe('the lock screen', () => {
  it('greets one recent user or asks who is clocking in', async () => {
    installFakeCore({ recentUsers: recent(ADA) });
    const { unmount } = renderRoute('/login');
    expect(await screen.findByText('Select your profile to continue')).toBeTruthy();
    unmount();
    installFakeCore({ recentUsers: recent(ADA, BOLA) });
    renderRoute('/login');
    expect(await screen.findByText("Who's clocking in?")).toBeTruthy();
    expect(screen.getByText('sales staff')).toBeTruthy();
    expect(screen.getByText('Ctrl+L')).toBeTruthy();
  });

  it('submits by itself at the fourth digit and signs in', async () => {
    const core = installFakeCore({ recentUsers: recent(ADA, BOLA) });
    const user = userEvent.setup();
    renderRoute('/login');
    await user.click(await screen.findByRole('button', { name: /Ada/ }));
    expect(screen.getByRole('heading', { level: 1, name: 'Welcome back, Ada' })).toBeTruthy();
    await user.type(screen.getByLabelText('PIN'), '1234');
    expect(await screen.findByRole('heading', { level: 1, name: 'Dashboard' })).toBeTruthy();
    expect(notices().getByText('Welcome back, Ada!')).toBeTruthy();
    expect(core.calls('identity.login')).toEqual([{ identifier: 'ada', secret: '1234' }]);
  });

  it('counts misses, then locks the PIN field and counts the time down, keeping focus in the field', async () => {
    const core = installFakeCore({ recentUsers: recent(ADA) });
    const user = userEvent.setup();
    renderRoute('/login');
    await user.click(await screen.findByRole('button', { name: /Ada/ }));
    const pin = () => screen.getByLabelText('PIN') as HTMLInputElement;

    await user.type(pin(), '0000');
    expect(await screen.findByText('Incorrect PIN. Please try again.')).toBeTruthy();
    // Said once, through the live region; no notice repeats the inline message.
    await waitFor(() => expect(announced()).toBe('Incorrect PIN. Please try again.'));
    expect(notices().queryByText(/PIN/)).toBeNull();
    expect(pin().value).toBe('');
    expect(document.activeElement).toBe(pin());
    for (let miss = 2; miss <= 5; miss++) {
      await waitFor(() => expect(pin().readOnly).toBe(false));
      await user.type(pin(), '0000');
      await waitFor(() => expect(core.calls('identity.login')).toHaveLength(miss));
    }
    expect(await screen.findByText('Too many attempts. Try again in 30s.')).toBeTruthy();
    expect(pin().readOnly).toBe(true);
    expect(pin().getAttribute('aria-disabled')).toBe('true');
    expect(document.activeElement).toBe(pin());
    await waitFor(() => expect(announced()).toBe('Too many attempts. Try again in 30s.'));

    core.state.now += 29_000;
    expect(await screen.findByText('Too many attempts. Try again in 1s.', {}, { timeout: 2500 })).toBeTruthy();
    // The countdown is shown, not spoken each second.
    expect(announced()).toBe('Too many attempts. Try again in 30s.');
    core.state.now += 1_000;
    await waitFor(() => expect(pin().readOnly).toBe(false), { timeout: 2500 });
    await waitFor(() => expect(announced()).toBe('You can enter your PIN again.'));
    expect(document.activeElement).toBe(pin());
    expect(notices().queryByText(/PIN|attempts/)).toBeNull();
  });

  it('takes the PIN from the on-screen keypad on a touch screen', async () => {
    touchScreen(true);
    installFakeCore({ recentUsers: recent(BOLA) });
    const user = userEvent.setup();
    renderRoute('/login');
    await user.click(await screen.findByRole('button', { name: /Bola/ }));
    const keypad = screen.getByRole('group', { name: 'Keypad' });
    for (const digit of ['5', '6', '7', '9']) await user.click(within(keypad).getByRole('button', { name: digit }));
    await user.click(within(keypad).getByRole('button', { name: 'Delete digit' }));
    await waitFor(() => expect((screen.getByLabelText('PIN') as HTMLInputElement).value).toBe(''));
    for (const digit of ['5', '6', '7', '8']) await user.click(within(keypad).getByRole('button', { name: digit }));
    expect(await screen.findByRole('heading', { level: 1, name: 'Dashboard' })).toBeTruthy();
  });

  it('removes a tile from this device after asking, and offers the form for someone else', async () => {
    const core = installFakeCore({ recentUsers: recent(ADA, BOLA) });
    const user = userEvent.setup();
    renderRoute('/login');
    const removes = await screen.findAllByRole('button', { name: 'Remove from this device' });
    await user.click(removes[1]!);
    const dialog = screen.getByRole('alertdialog', { name: 'Remove from this screen' });
    expect(within(dialog).getByText(/Remove Bola's quick-login tile from this device\?/)).toBeTruthy();
    await user.click(within(dialog).getByRole('button', { name: 'Remove' }));
    await waitFor(() => expect(screen.queryByRole('button', { name: /Bola/ })).toBeNull());
    expect(core.calls('identity.forgetRecentUser')).toEqual([{ username: 'bola' }]);
    expect(screen.getByText('Select your profile to continue')).toBeTruthy();

    await user.click(screen.getByRole('button', { name: 'Someone else' }));
    expect(screen.getByRole('heading', { level: 1, name: 'Sign In' })).toBeTruthy();
  });

  it('explains that a forgotten PIN is reset by an admin', async () => {
    installFakeCore({ recentUsers: recent(ADA) });
    const user = userEvent.setup();
    renderRoute('/login');
    await user.click(await screen.findByRole('button', { name: /Ada/ }));
    await user.click(screen.getByRole('button', { name: 'Forgot PIN?' }));
    expect(screen.getByText(/A PIN can only be reset by an admin on this store/)).toBeTruthy();
    await user.click(screen.getByRole('button', { name: 'Back' }));
    expect(screen.getByRole('heading', { level: 1, name: 'Welcome Back' })).toBeTruthy();
  });
});

describe('signed-in state', () => {
  it('sends a signed-in visitor on from /login, and a stranger from /settings to /login', async () => {
    installFakeCore({ signedIn: ADA.id });
    const { unmount } = renderRoute('/login');
    expect(await screen.findByRole('heading', { level: 1, name: 'Dashboard' })).toBeTruthy();
    unmount();
    installFakeCore();
    renderRoute('/settings/general');
    expect(await screen.findByRole('heading', { level: 1, name: 'Sign In' })).toBeTruthy();
    expect(renderedPath()).toBe('/login');
  });

  it('asks for the PIN again when the window opens on a saved session', async () => {
    // The frame's lock overlay asks on the address itself, without the screen behind it.
    installFakeCore({ signedIn: ADA.id, locked: true, recentUsers: recent(ADA) });
    renderRoute('/settings/general');
    expect(await screen.findByRole('heading', { level: 1, name: 'Welcome back, Ada' })).toBeTruthy();
    expect(screen.queryByRole('heading', { name: 'General' })).toBeNull();
    expect(renderedPath()).toBe('/settings/general');
  });
});

describe('the Login and Setup tabs', () => {
  // The Setup cards focus their first field when they appear; an arrow key's tab keeps focus over that.
  it('are one Tab stop, open with the arrow keys and name their panel', async () => {
    installFakeCore({ users: [] });
    const user = userEvent.setup();
    renderRoute('/login');
    const login = await screen.findByRole('tab', { name: 'Login' });
    const setup = screen.getByRole('tab', { name: 'Setup' });
    expect([login.tabIndex, setup.tabIndex]).toEqual([0, -1]);
    expect(screen.getByRole('tabpanel', { name: 'Login' }).id).toBe(login.getAttribute('aria-controls'));

    login.focus();
    await user.keyboard('{ArrowRight}');
    await waitFor(() => expect(renderedPath()).toBe('/login?tab=setup'));
    expect(document.activeElement).toBe(setup);
    expect(setup.getAttribute('aria-selected')).toBe('true');
    expect([login.tabIndex, setup.tabIndex]).toEqual([-1, 0]);
    expect(screen.getByRole('tabpanel', { name: 'Setup' })).toBeTruthy();

    // Wrapping, and Home/End, stay within the pair.
    await user.keyboard('{ArrowRight}');
    await waitFor(() => expect(renderedPath()).toBe('/login'));
    expect(document.activeElement).toBe(login);
    await user.keyboard('{End}');
    await waitFor(() => expect(document.activeElement).toBe(setup));
  });
});
