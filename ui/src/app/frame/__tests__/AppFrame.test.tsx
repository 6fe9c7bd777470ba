import { act, fireEvent, screen, waitFor, within } from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import { afterEach, describe, expect, it } from 'vitest';
import { ADA, BOLA, installFakeCore, OWNER } from '../../../test/fakeCore';
import { renderedPath, renderRoute } from '../../../test/renderRoute';

const notices = () => within(screen.getByRole('region', { name: 'Notifications' }));
const recent = (...users: (typeof ADA)[]) =>
  users.map((u) => ({ id: u.id, first_name: u.first_name, last_name: u.last_name, username: u.username, role: u.role }));
const sidebar = () => within(screen.getByRole('navigation', { name: 'Main' }));

// Every level-one heading the page ever drew, to tell a redirect from a flash.
let seen: string[] = [];
let observer: MutationObserver | null = null;
function watchHeadings() {
  seen = [];
  observer = new MutationObserver(() => {
    for (const h of document.querySelectorAll('h1')) if (!seen.includes(h.textContent ?? '')) seen.push(h.textContent ?? '');
  });
  observer.observe(document.body, { childList: true, subtree: true, characterData: true });
}
afterEach(() => observer?.disconnect());

describe('the route guard', () => {
  it('sends a cashier from a guarded page to the dashboard without drawing that page', async () => {
    installFakeCore({ signedIn: BOLA.id });
    watchHeadings();
    renderRoute('/procurement/new');
    await waitFor(() => expect(renderedPath()).toBe('/dashboard'));
    expect(await screen.findByRole('heading', { level: 1, name: 'Dashboard' })).toBeTruthy();
    expect(await notices().findByText("You don't have permission to access this page")).toBeTruthy();
    expect(seen).not.toContain('Create Purchase Order');
  });

  it('sends a cashier from a settings tab they may not open to General, never drawing it', async () => {
    installFakeCore({ signedIn: BOLA.id });
    watchHeadings();
    renderRoute('/settings/roles');
    await waitFor(() => expect(renderedPath()).toBe('/settings/general'));
    expect(await screen.findByRole('heading', { level: 1, name: 'General' })).toBeTruthy();
    expect(seen).not.toContain('Roles & Permissions');
  });

  it('lists fewer sidebar items for a cashier than for a manager', async () => {
    installFakeCore({ signedIn: BOLA.id });
    const { unmount } = renderRoute('/dashboard');
    await screen.findByRole('heading', { level: 1, name: 'Dashboard' });
    const cashier = sidebar().getAllByRole('link').map((l) => l.getAttribute('aria-label') ?? l.textContent);
    unmount();
    installFakeCore({ signedIn: ADA.id });
    renderRoute('/dashboard');
    await screen.findByRole('heading', { level: 1, name: 'Dashboard' });
    const manager = sidebar().getAllByRole('link').map((l) => l.getAttribute('aria-label') ?? l.textContent);
    expect(cashier).toEqual(['Dashboard', 'Inventory', 'Point of Sale', 'Prescriptions', 'Customers', 'Expenses', 'Daily Close']);
    expect(manager).toContain('Settings');
    expect(manager.length).toBeGreaterThan(cashier.length);
  });
});

describe('sync in the header', () => {
  it('shows the changes waiting and the core\'s answer to "Sync now"', async () => {
    installFakeCore({ signedIn: ADA.id, queuedSignIns: [ADA.id, BOLA.id] });
    renderRoute('/dashboard');
    expect(await screen.findByLabelText('2 changes waiting to sync')).toBeTruthy();
    await userEvent.click(screen.getByRole('button', { name: 'Sync now' }));
    expect(await notices().findByText('Offline. Will sync automatically when back online.')).toBeTruthy();
    expect(screen.getByRole('button', { name: 'Sync now' })).toBeTruthy();
  });
});

describe('moving between pages', () => {
  it('marks the current item, focuses the new heading and names it once in the live region', async () => {
    installFakeCore({ signedIn: ADA.id });
    const user = userEvent.setup();
    renderRoute('/dashboard');
    await screen.findByRole('heading', { level: 1, name: 'Dashboard' });
    await user.click(sidebar().getByRole('link', { name: 'Customers' }));
    const heading = await screen.findByRole('heading', { level: 1, name: 'Customer Management' });
    await waitFor(() => expect(document.activeElement).toBe(heading));
    expect(document.querySelector('.frame-announcer')?.textContent).toBe('Customer Management');
    expect(sidebar().getByRole('link', { name: 'Customers' }).getAttribute('aria-current')).toBe('page');
    expect(sidebar().getByRole('link', { name: 'Dashboard' }).getAttribute('aria-current')).toBeNull();
  });

  // The frame mounts with the dashboard after sign-in and used to skip its
  // first page, leaving focus on <body>; a reload must still keep its focus.
  it('focuses the dashboard heading after signing in, but not on opening the window at a page', async () => {
    installFakeCore({ signedIn: ADA.id });
    const { unmount } = renderRoute('/dashboard');
    await screen.findByRole('heading', { level: 1, name: 'Dashboard' });
    await new Promise((resolve) => setTimeout(resolve, 100));
    expect(document.activeElement).toBe(document.body);
    unmount();

    installFakeCore();
    const user = userEvent.setup();
    renderRoute('/login');
    await user.type(await screen.findByLabelText('Username or Email'), 'ada');
    await user.type(screen.getByLabelText('PIN'), '1234');
    await user.click(screen.getByRole('button', { name: 'Authorize Entry' }));
    const heading = await screen.findByRole('heading', { level: 1, name: 'Dashboard' });
    await waitFor(() => expect(document.activeElement).toBe(heading));
    expect(document.querySelector('.frame-announcer')?.textContent).toBe('Dashboard');
  });

  it('keeps the sidebar state as a device preference', async () => {
    const core = installFakeCore({ signedIn: ADA.id, sidebarCollapsed: 'false' });
    const user = userEvent.setup();
    renderRoute('/dashboard');
    await user.click(await screen.findByRole('button', { name: 'Collapse sidebar' }));
    expect(screen.getByRole('button', { name: 'Pin sidebar open' })).toBeTruthy();
    expect(core.calls('system.setSidebarCollapsed')).toEqual([{ collapsed: true }]);
  });

  it('starts collapsed when nothing is stored', async () => {
    installFakeCore({ signedIn: ADA.id });
    renderRoute('/dashboard');
    expect(await screen.findByRole('button', { name: 'Pin sidebar open' })).toBeTruthy();
  });
});

describe('the lock', () => {
  it('locks on Ctrl+L, draws nothing of the page, and unlocks with the PIN', async () => {
    const core = installFakeCore({ signedIn: ADA.id, recentUsers: recent(ADA, BOLA) });
    const user = userEvent.setup();
    renderRoute('/customers');
    await screen.findByRole('heading', { level: 1, name: 'Customer Management' });
    fireEvent.keyDown(window, { key: 'L', ctrlKey: true });
    expect(await screen.findByRole('heading', { level: 1, name: 'Welcome back, Ada' })).toBeTruthy();
    expect(screen.queryByRole('heading', { name: 'Customer Management' })).toBeNull();
    expect(screen.queryByRole('navigation', { name: 'Main' })).toBeNull();
    expect(core.calls('system.lock')).toEqual([{ accountSelection: false }]);
    await user.keyboard('1234');
    expect(await screen.findByRole('heading', { level: 1, name: 'Customer Management' }, { timeout: 3000 })).toBeTruthy();
  });

  it('never draws the page the previous user could see for the next one who unlocks', async () => {
    // The frame answer kept while the next one loads belonged to the user before the switch.
    installFakeCore({ signedIn: OWNER.id, recentUsers: recent(OWNER, BOLA) });
    const user = userEvent.setup();
    renderRoute('/procurement/new');
    await screen.findByRole('heading', { level: 1, name: 'Create Purchase Order' });
    await user.click(screen.getAllByRole('button', { name: /^Account:\s*Ngozi Eze/ })[0]!);
    await user.click(screen.getByRole('button', { name: 'Switch Account' }));
    await user.click(await screen.findByRole('button', { name: /Bola/ }));
    watchHeadings();
    await user.keyboard('5678');
    await waitFor(() => expect(renderedPath()).toBe('/dashboard'), { timeout: 3000 });
    expect(seen).not.toContain('Create Purchase Order');
  });

  it('opens on the account tiles after Switch Account', async () => {
    installFakeCore({ signedIn: ADA.id, recentUsers: recent(ADA, BOLA) });
    const user = userEvent.setup();
    renderRoute('/dashboard');
    await screen.findByRole('heading', { level: 1, name: 'Dashboard' });
    await user.click(screen.getAllByRole('button', { name: /^Account:\s*Ada Obi/ })[0]!);
    await user.click(screen.getByRole('button', { name: 'Switch Account' }));
    expect(await screen.findByRole('heading', { level: 1, name: 'Welcome Back' })).toBeTruthy();
  });

  it('logs out completely without asking when nothing is waiting, forgetting the tiles', async () => {
    const core = installFakeCore({ signedIn: ADA.id, recentUsers: recent(ADA, BOLA) });
    const user = userEvent.setup();
    renderRoute('/dashboard');
    await screen.findByRole('heading', { level: 1, name: 'Dashboard' });
    await user.click(screen.getAllByRole('button', { name: /^Account:\s*Ada Obi/ })[0]!);
    await user.click(screen.getByRole('button', { name: 'Log out completely' }));
    await waitFor(() => expect(renderedPath()).toBe('/login'));
    expect(screen.queryByRole('dialog')).toBeNull();
    expect(core.state.recentUsers).toEqual([]);
    expect(core.state.signedIn).toBeNull();
  });
});

describe('the theme button', () => {
  it('flips dark and light on a quick second press without opening the menu', async () => {
    installFakeCore({ signedIn: ADA.id });
    const user = userEvent.setup();
    renderRoute('/dashboard');
    await screen.findByRole('heading', { level: 1, name: 'Dashboard' });
    await user.click(screen.getAllByRole('button', { name: /^Account:\s*Ada Obi/ })[0]!);
    const button = screen.getByRole('button', { name: 'Theme' });
    act(() => {
      fireEvent.click(button);
      fireEvent.click(button);
    });
    expect(document.documentElement.classList.contains('dark')).toBe(true);
    await new Promise((r) => setTimeout(r, 300));
    expect(screen.queryByRole('list', { name: 'Theme' })).toBeNull();
    fireEvent.click(button);
    expect(await screen.findByRole('list', { name: 'Theme' })).toBeTruthy();
  });
});

describe('the store switcher', () => {
  it('opens the one store form from "Create new store"', async () => {
    installFakeCore({ signedIn: OWNER.id });
    const user = userEvent.setup();
    renderRoute('/dashboard');
    await screen.findByRole('heading', { level: 1, name: 'Dashboard' });
    await user.click(await waitFor(() => document.querySelector<HTMLButtonElement>('button.frame-store')!));
    await user.click(await screen.findByRole('link', { name: 'Create new store' }));
    expect(await screen.findByRole('dialog', { name: 'Register New Store' })).toBeTruthy();
    await waitFor(() => expect(renderedPath()).toBe('/settings/branches'));
  });
});
