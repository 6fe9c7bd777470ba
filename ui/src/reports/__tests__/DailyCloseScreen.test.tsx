import { screen, within } from '@testing-library/react';
import { describe, expect, it } from 'vitest';
import { ADA, BOLA, installFakeCore } from '../../test/fakeCore';
import { installReports } from '../../test/fakeReports';
import { renderRoute } from '../../test/renderRoute';

function openClose(userId: string) {
  const core = installFakeCore({ signedIn: userId });
  const now = new Date().toISOString();
  installReports(core, {
    sales: [
      { total_amount: 1500, payment_method: 'cash', transaction_date: now },
      { total_amount: 2500, payment_method: 'mobile', transaction_date: now },
      { total_amount: 9000, payment_method: 'cash', transaction_date: '2020-01-01T10:00:00.000Z' },
    ],
  });
  renderRoute('/reports');
}

describe('the Daily Close screen', () => {
  it('shows the day as the core added it up, with the profit cards for a manager', async () => {
    openClose(ADA.id);
    const total = await screen.findByRole('button', { name: /Total Sales/ });
    expect(total.textContent).toMatch(/4,000\.00/);
    expect(screen.getByRole('button', { name: /Transfer \/ Mobile/ }).textContent).toMatch(/2,500\.00/);
    expect(screen.getByRole('button', { name: /Profit before expenses \(Est\.\)/ })).toBeTruthy();
    expect(screen.getByText('No items sold today')).toBeTruthy();
  });

  it('shows no profit to sales staff, because the core sent none', async () => {
    openClose(BOLA.id);
    await screen.findByRole('button', { name: /Total Sales/ });
    expect(screen.queryByText(/Profit/)).toBeNull();
    const table = screen.getAllByRole('table')[0]!;
    expect(within(table).getByText('Credit Sales')).toBeTruthy();
  });
});
