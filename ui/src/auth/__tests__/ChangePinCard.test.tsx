import { screen, within } from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import { describe, expect, it } from 'vitest';
import { BOLA, installFakeCore } from '../../test/fakeCore';
import { renderRoute } from '../../test/renderRoute';

const notices = () => within(screen.getByRole('region', { name: 'Notifications' }));

describe('changing the PIN in Security settings', () => {
  it('checks the fields, shows the core’s answer and clears on success', async () => {
    const core = installFakeCore({ signedIn: BOLA.id });
    const user = userEvent.setup();
    renderRoute('/settings/security');
    const current = (await screen.findByLabelText('Current PIN')) as HTMLInputElement;
    const next = screen.getByLabelText('New PIN') as HTMLInputElement;
    const confirm = screen.getByLabelText('Confirm New PIN') as HTMLInputElement;
    const submit = screen.getByRole('button', { name: 'Update PIN' });

    await user.click(submit);
    expect(await notices().findByText('All fields are required')).toBeTruthy();
    await user.type(current, '56a78');
    expect(current.value).toBe('5678'); // digits only, four at most
    await user.type(next, '1111');
    await user.type(confirm, '2222');
    await user.click(submit);
    expect(await notices().findByText('New PINs do not match')).toBeTruthy();
    expect(core.calls('identity.changePin')).toEqual([]);

    await user.clear(current);
    await user.type(current, '0000');
    await user.clear(confirm);
    await user.type(confirm, '1111');
    await user.click(submit);
    expect(await notices().findByText('Current PIN is incorrect')).toBeTruthy();
    expect(current.value).toBe('0000');

    await user.clear(current);
    await user.type(current, '5678');
    await user.click(submit);
    expect(await notices().findByText('PIN updated successfully')).toBeTruthy();
    expect([current.value, next.value, confirm.value]).toEqual(['', '', '']);
    expect(core.calls('identity.changePin').at(-1)).toEqual({ current: '5678', next: '1111' });
  });
});
