import { screen, waitFor, within } from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import { describe, expect, it } from 'vitest';
import { defaultStore, installFakeCore, OWNER } from '../../test/fakeCore';
import { renderRoute } from '../../test/renderRoute';

async function openWizard() {
  const core = installFakeCore({ signedIn: OWNER.id, cloudLinked: false, stores: [defaultStore({ is_initialized: 0, name: '' })] });
  const user = userEvent.setup();
  renderRoute('/settings');
  const dialog = await screen.findByRole('dialog', { name: 'Welcome to Kelvane' });
  return { core, user, dialog };
}

describe('the first-run store wizard', () => {
  it('keeps Tab inside its two pages and finishes with Enter', async () => {
    const { core, user, dialog } = await openWizard();
    expect(dialog.getAttribute('aria-modal')).toBe('true');
    await waitFor(() => expect(document.activeElement).toBe(within(dialog).getByRole('button', { name: 'Pharmacy' })));
    await user.tab({ shift: true });
    expect(document.activeElement).toBe(within(dialog).getByRole('button', { name: 'Next' }));
    await user.tab();
    expect(document.activeElement).toBe(within(dialog).getByRole('button', { name: 'Pharmacy' }));

    await user.click(within(dialog).getByRole('button', { name: 'Grocery / Retail' }));
    await user.click(within(dialog).getByRole('button', { name: 'Next' }));
    await waitFor(() => expect(document.activeElement).toBe(within(dialog).getByLabelText('Store Name')));
    await user.keyboard('Corner Shop{Enter}');
    await waitFor(() => expect(screen.queryByRole('dialog')).toBeNull());
    expect(core.calls('settings.finishStoreWizard')).toEqual([expect.objectContaining({ storeType: 'grocery', name: 'Corner Shop' })]);
  });

  it('closes on Escape from any page', async () => {
    const { user, dialog } = await openWizard();
    await user.click(within(dialog).getByRole('button', { name: 'Next' }));
    await user.keyboard('{Escape}');
    expect(screen.queryByRole('dialog')).toBeNull();
  });
});
