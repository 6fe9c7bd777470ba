import { screen, within } from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import { describe, expect, it } from 'vitest';
import { ADA, defaultStore, installFakeCore } from '../../test/fakeCore';
import { renderRoute } from '../../test/renderRoute';

const regional = () => within(screen.getByRole('region', { name: 'Regional settings' }));

describe('the regional settings', () => {
  // Edit once proposed 7.5 % for a store whose view showed 0 %.
  it.each([
    ['never set', null, '0%', '0'],
    ['set to 12.5', 12.5, '12.5%', '12.5'],
  ])('open the form with the VAT the view shows (%s)', async (_case, stored, shown, prefilled) => {
    installFakeCore({ signedIn: ADA.id, stores: [defaultStore({ vat_percentage: stored })] });
    renderRoute('/settings/general');
    await screen.findByRole('heading', { name: 'Regional settings' });
    const row = (await regional().findByText('VAT Percentage')).closest('.value-row')!;
    expect(row.querySelector('dd')!.textContent).toBe(shown);
    await userEvent.click(regional().getByRole('button', { name: 'Edit' }));
    expect((regional().getByLabelText('VAT Percentage (%)') as HTMLInputElement).value).toBe(prefilled);
  });

  it('shows the core’s refusal of a VAT above 100 beside the field, not as a notice', async () => {
    installFakeCore({ signedIn: ADA.id });
    const user = userEvent.setup();
    renderRoute('/settings/general');
    await screen.findByRole('heading', { name: 'Regional settings' });
    await user.click(regional().getByRole('button', { name: 'Edit' }));
    const vat = regional().getByLabelText('VAT Percentage (%)');
    await user.clear(vat);
    await user.type(vat, '150');
    await user.click(regional().getByRole('button', { name: 'Save Regional Settings' }));
    expect(await regional().findByText('VAT Percentage must be between 0 and 100')).toBeTruthy();
    expect(vat.getAttribute('aria-invalid')).toBe('true');
    expect(within(screen.getByRole('region', { name: 'Notifications' })).queryByText('VAT Percentage must be between 0 and 100')).toBeNull();
  });
});
