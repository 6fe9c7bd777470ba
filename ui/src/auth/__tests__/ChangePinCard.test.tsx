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
    expect(current.value).toBe('5678'); // digits only
    await user.type(next, '1111');
    await user.type(confirm, '2222');
    await user.click(submit);
    expect(await screen.findByText('New PINs do not match')).toBeTruthy();
    expect(confirm.getAttribute('aria-invalid')).toBe('true');
    expect(notices().queryByText('New PINs do not match')).toBeNull();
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

  // 123456789 was cut to 1234 and saved with "PIN updated successfully".
  it.each(['New PIN', 'Confirm New PIN', 'Current PIN'])('keeps every digit typed into %s and refuses more than four', async (label) => {
    const core = installFakeCore({ signedIn: BOLA.id });
    const user = userEvent.setup();
    renderRoute('/settings/security');
    await screen.findByLabelText('Current PIN');
    for (const name of ['Current PIN', 'New PIN', 'Confirm New PIN'])
      await user.type(screen.getByLabelText(name), name === label ? '123456789' : name === 'Current PIN' ? '5678' : '1234');
    const input = screen.getByLabelText(label) as HTMLInputElement;
    expect(input.value).toBe('123456789');
    expect(input.getAttribute('aria-invalid')).toBe('true');
    expect(screen.getByText('A PIN has 4 digits; this one has more.')).toBeTruthy();

    await user.click(screen.getByRole('button', { name: 'Update PIN' }));
    expect(core.calls('identity.changePin')).toEqual([]);
    expect(notices().queryByText('PIN updated successfully')).toBeNull();

    // Back to four digits, the mark goes.
    await user.type(input, '{Backspace}'.repeat(5));
    expect(input.getAttribute('aria-invalid')).toBeNull();
    expect(screen.queryByText('A PIN has 4 digits; this one has more.')).toBeNull();
  });
});
