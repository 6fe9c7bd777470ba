import { render, screen, within } from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import { useState } from 'react';
import { describe, expect, it, vi } from 'vitest';
import { FormDialog } from '../components/widgets';

describe('the settings form dialog', () => {
  function Harness({ onSubmit }: { onSubmit: () => void }) {
    const [open, setOpen] = useState(false);
    return (
      <>
        <button type="button" onClick={() => setOpen(true)}>
          Add branch
        </button>
        <FormDialog open={open} title="Add a branch" submitLabel="Add" onSubmit={() => (onSubmit(), setOpen(false))} onClose={() => setOpen(false)}>
          <label>
            Branch name <input />
          </label>
        </FormDialog>
      </>
    );
  }

  it('opens on its field, submits with Enter, and Cancel gives focus back', async () => {
    const onSubmit = vi.fn();
    const user = userEvent.setup();
    render(<Harness onSubmit={onSubmit} />);
    await user.click(screen.getByRole('button', { name: 'Add branch' }));
    const dialog = screen.getByRole('dialog', { name: 'Add a branch' });
    expect(document.activeElement).toBe(within(dialog).getByLabelText('Branch name'));
    await user.keyboard('Lekki{Enter}');
    expect(onSubmit).toHaveBeenCalledTimes(1);
    expect(document.activeElement).toBe(screen.getByRole('button', { name: 'Add branch' }));

    await user.click(screen.getByRole('button', { name: 'Add branch' }));
    await user.click(screen.getByRole('button', { name: 'Cancel' }));
    expect(screen.queryByRole('dialog')).toBeNull();
    expect(onSubmit).toHaveBeenCalledTimes(1);
    expect(document.activeElement).toBe(screen.getByRole('button', { name: 'Add branch' }));
  });
});
