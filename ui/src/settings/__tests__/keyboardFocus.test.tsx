// Where focus goes in the settings screen: a save, a switch, "Edit" and a
// tab change each used to leave it on <body> 20–60 ms later.
import { act, screen, waitFor, within } from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import { describe, expect, it } from 'vitest';
import { ADA, BOLA, installFakeCore } from '../../test/fakeCore';
import { renderRoute } from '../../test/renderRoute';

const nav = () => screen.getByRole('navigation', { name: 'Settings' });
const title = (name: string) => screen.findByRole('heading', { level: 1, name });

/** Holds `command`'s answers until `release` is called. */
function holdAnswers(core: ReturnType<typeof installFakeCore>, command: string) {
  const waiting: (() => void)[] = [];
  core.override(command, (args) => new Promise((resolve) => waiting.push(() => resolve(core.answer(command, args)))));
  return {
    release: async () => {
      await act(async () => {
        for (const go of waiting.splice(0)) go();
      });
    },
  };
}

describe('a settings tab change', () => {
  // The navigation was emptied while the next tab's access loaded, so the
  // pressed link vanished and the next Tab started again at the top.
  it('keeps the navigation while the next tab loads, then focuses the tab heading', async () => {
    const core = installFakeCore({ signedIn: ADA.id });
    const user = userEvent.setup();
    renderRoute('/settings/general');
    await title('General');
    const before = nav();
    const link = within(before).getByRole('link', { name: 'Alerts' });
    const access = holdAnswers(core, 'settings.getAccess');
    link.focus();
    await user.keyboard('{Enter}');
    // Loading: the same navigation, the pressed link still holding focus.
    expect(nav()).toBe(before);
    expect(document.activeElement).toBe(link);
    await access.release();
    const heading = await title('Alerts');
    await waitFor(() => expect(document.activeElement).toBe(heading));
    expect(nav()).toBe(before);
    expect(link.getAttribute('aria-current')).toBe('page');
  });

  it('gives a first visit focus on its heading', async () => {
    installFakeCore({ signedIn: BOLA.id });
    renderRoute('/settings/alerts');
    const heading = await title('Alerts');
    await waitFor(() => expect(document.activeElement).toBe(heading));
  });
});

describe('saving by keyboard', () => {
  it('saves the alert days with Enter and keeps focus in the field', async () => {
    const core = installFakeCore({ signedIn: BOLA.id });
    const user = userEvent.setup();
    renderRoute('/settings/alerts');
    const days = await screen.findByLabelText('Days before expiry to warn');
    await user.clear(days);
    await user.type(days, '30{Enter}');
    await waitFor(() => expect(core.calls('settings.updateAlerts')).toHaveLength(1));
    expect(core.calls('settings.updateAlerts')[0]).toEqual({ changes: { low_stock_warning: 1, expiry_warning: 1, expiry_warning_days: 30 } });
    await screen.findByText('Alert preferences updated');
    expect(document.activeElement).toBe(days);
  });

  it('ignores a second Enter while the first save runs, the busy button still focusable', async () => {
    const core = installFakeCore({ signedIn: BOLA.id });
    const user = userEvent.setup();
    renderRoute('/settings/alerts');
    await screen.findByLabelText('Days before expiry to warn');
    const save = holdAnswers(core, 'settings.updateAlerts');
    const button = screen.getByRole('button', { name: 'Save Alert Preferences' });
    await user.click(button);
    expect(button.getAttribute('aria-busy')).toBe('true');
    expect(document.activeElement).toBe(button);
    await user.click(button);
    await user.type(screen.getByLabelText('Days before expiry to warn'), '{Enter}');
    await save.release();
    expect(core.calls('settings.updateAlerts')).toHaveLength(1);
  });

  it('keeps focus on a switch while its change saves, ignoring a second press', async () => {
    const core = installFakeCore({ signedIn: ADA.id });
    const user = userEvent.setup();
    renderRoute('/settings/register-configs');
    const toggle = await screen.findByRole('switch', { name: 'Require Sale Notes' });
    const save = holdAnswers(core, 'settings.updateStore');
    toggle.focus();
    await user.keyboard(' ');
    expect(toggle.getAttribute('aria-busy')).toBe('true');
    expect((toggle as HTMLButtonElement).disabled).toBe(false);
    await user.keyboard(' ');
    await save.release();
    await waitFor(() => expect(toggle.getAttribute('aria-checked')).toBe('true'));
    expect(core.calls('settings.updateStore')).toEqual([{ changes: { require_sale_notes: 1 } }]);
    expect(document.activeElement).toBe(toggle);
  });

  it.each([
    ['General', '/settings/general', 'Edit', 'Currency', 'VAT Percentage (%)', '7.5', 'Regional settings updated'],
    ['Business Info', '/settings/business-info', 'Edit business information', 'Business Name', 'Business Name', ' Ikeja', 'Store profile updated'],
  ])('%s: Edit opens the form on its first field, Enter saves, focus goes back to Edit', async (_tab, path, editName, firstField, typed, text, saved) => {
    const core = installFakeCore({ signedIn: ADA.id });
    const user = userEvent.setup();
    renderRoute(path);
    const edit = await screen.findByRole('button', { name: editName });
    edit.focus();
    await user.keyboard('{Enter}');
    await waitFor(() => expect(document.activeElement).toBe(screen.getByLabelText(firstField)));
    await user.type(screen.getByLabelText(typed), `${text}{Enter}`);
    await screen.findByText(saved);
    await waitFor(() => expect(document.activeElement).toBe(screen.getByRole('button', { name: editName })));
    expect(core.calls('settings.updateStore').length + core.calls('settings.saveBusinessInfo').length).toBe(1);
  });

  it('Cancel gives focus back to Edit without saving', async () => {
    const core = installFakeCore({ signedIn: ADA.id });
    const user = userEvent.setup();
    renderRoute('/settings/general');
    await user.click(await screen.findByRole('button', { name: 'Edit' }));
    await user.click(screen.getByRole('button', { name: 'Cancel' }));
    expect(document.activeElement).toBe(screen.getByRole('button', { name: 'Edit' }));
    expect(core.calls('settings.updateStore')).toEqual([]);
  });
});

describe('the colour presets', () => {
  it('are native radios: one group, one Tab stop, the arrow keys choose', async () => {
    const core = installFakeCore({ signedIn: ADA.id });
    const user = userEvent.setup();
    renderRoute('/settings/general');
    const group = await screen.findByRole('group', { name: 'Colour theme' });
    const radios = await within(group).findAllByRole('radio');
    expect(radios.length).toBeGreaterThan(1);
    expect(new Set(radios.map((r) => (r as HTMLInputElement).name))).toEqual(new Set(['theme-preset']));
    const checked = radios.find((r) => (r as HTMLInputElement).checked)!;
    checked.focus();
    await user.keyboard('{ArrowRight}');
    await waitFor(() => expect(core.calls('settings.setTheme')).toHaveLength(1));
    expect(document.activeElement).toBe(radios[(radios.indexOf(checked) + 1) % radios.length]);
  });
});
