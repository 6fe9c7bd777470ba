import { render, screen } from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import { useState } from 'react';
import { describe, expect, it, vi } from 'vitest';
import { ConfirmDialog } from '../ConfirmDialog';

function Harness({ onConfirm }: { onConfirm: () => void }) {
  const [open, setOpen] = useState(false);
  return (
    <>
      <button type="button" onClick={() => setOpen(true)}>
        Delete
      </button>
      <ConfirmDialog
        open={open}
        title="Delete it?"
        description="It cannot be undone."
        confirmLabel="Delete for good"
        destructive
        onConfirm={() => {
          onConfirm();
          setOpen(false);
        }}
        onCancel={() => setOpen(false)}
      />
    </>
  );
}

async function openWithKeyboard() {
  const onConfirm = vi.fn();
  render(<Harness onConfirm={onConfirm} />);
  screen.getByRole('button', { name: 'Delete' }).focus();
  await userEvent.keyboard('{Enter}');
  return onConfirm;
}

describe('the confirmation dialog', () => {
  it('is a labelled modal that keeps Tab inside it', async () => {
    await openWithKeyboard();
    const dialog = screen.getByRole('alertdialog', { name: 'Delete it?', description: 'It cannot be undone.' });
    expect(dialog.getAttribute('aria-modal')).toBe('true');
    await userEvent.tab();
    expect(document.activeElement?.textContent).toBe('Cancel');
    await userEvent.tab();
    expect(document.activeElement?.textContent).toBe('Delete for good');
    await userEvent.tab();
    expect(document.activeElement?.textContent).toBe('Cancel');
    await userEvent.tab({ shift: true });
    expect(document.activeElement?.textContent).toBe('Delete for good');
  });

  it('gives focus back to the control that opened it when Escape closes it', async () => {
    const onConfirm = await openWithKeyboard();
    await userEvent.keyboard('{Escape}');
    expect(screen.queryByRole('alertdialog')).toBeNull();
    expect(document.activeElement).toBe(screen.getByRole('button', { name: 'Delete' }));
    expect(onConfirm).not.toHaveBeenCalled();
  });

  it('lets Enter on a focused Cancel cancel instead of confirming', async () => {
    const onConfirm = await openWithKeyboard();
    await userEvent.tab();
    await userEvent.keyboard('{Enter}');
    expect(screen.queryByRole('alertdialog')).toBeNull();
    expect(onConfirm).not.toHaveBeenCalled();
  });

  it('confirms once on Enter', async () => {
    const onConfirm = await openWithKeyboard();
    await userEvent.keyboard('{Enter}');
    expect(onConfirm).toHaveBeenCalledTimes(1);
  });
});
