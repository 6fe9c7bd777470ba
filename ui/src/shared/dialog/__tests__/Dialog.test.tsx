import { render, screen, within } from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import { useState } from 'react';
import { describe, expect, it, vi } from 'vitest';
import { Dialog } from '../Dialog';

/** A page with a control before and after the opener, and a dialog of a field and two buttons. */
function Page({ dismissible = true, onSubmit = () => {} }: { dismissible?: boolean; onSubmit?: (name: string) => void }) {
  const [open, setOpen] = useState(false);
  const [inner, setInner] = useState(false);
  const [name, setName] = useState('');
  return (
    <>
      <button type="button">Before</button>
      <button type="button" onClick={() => setOpen(true)}>
        Open
      </button>
      <button type="button">After</button>
      <Dialog
        open={open}
        as="form"
        labelledBy="t"
        dismissible={dismissible}
        onClose={() => setOpen(false)}
        onSubmit={(e) => {
          e.preventDefault();
          onSubmit(name);
          setOpen(false);
        }}
      >
        <h2 id="t">Name it</h2>
        <label>
          Name <input value={name} onChange={(e) => setName(e.target.value)} />
        </label>
        <button type="button" onClick={() => setInner(true)}>
          More
        </button>
        <button type="submit">Save</button>
      </Dialog>
      <Dialog open={inner} labelledBy="i" onClose={() => setInner(false)}>
        <h2 id="i">More about it</h2>
        <button type="button" onClick={() => setInner(false)}>
          Done
        </button>
      </Dialog>
    </>
  );
}

async function openPage(props: Parameters<typeof Page>[0] = {}) {
  const user = userEvent.setup();
  render(<Page {...props} />);
  await user.click(screen.getByRole('button', { name: 'Open' }));
  const dialog = screen.getByRole('dialog', { name: 'Name it' });
  return { user, dialog };
}

const focused = () => (document.activeElement as HTMLElement | null)?.textContent || (document.activeElement as HTMLElement | null)?.tagName;

describe('the dialog frame', () => {

  // Tab from the checked radio of a last radio group must wrap, not stop at the group's other radios.
  it.each([
    { checked: 'Card', from: 'Card' },
    { checked: null, from: 'Cash' },
  ])('treats a radio group as one Tab stop (checked: $checked)', async ({ checked, from }) => {
    const user = userEvent.setup();
    render(
      <Dialog labelledBy="p" onClose={() => {}}>
        <h2 id="p">Pay</h2>
        <button type="button">Back</button>
        {['Cash', 'Card', 'Transfer'].map((m) => (
          <label key={m}>
            {m} <input type="radio" name="method" defaultChecked={m === checked} />
          </label>
        ))}
      </Dialog>,
    );
    screen.getByLabelText(from).focus();
    await user.tab();
    expect(document.activeElement).toBe(screen.getByRole('button', { name: 'Back' }));
    await user.tab({ shift: true });
    expect(document.activeElement).toBe(screen.getByLabelText(from));
  });
  it('is a labelled modal that starts on its first field', async () => {
    const { dialog } = await openPage();
    expect(dialog.getAttribute('aria-modal')).toBe('true');
    expect(document.activeElement).toBe(within(dialog).getByLabelText('Name'));
  });

  it.each([
    { keys: ['{Tab}', '{Tab}', '{Tab}'], lands: 'INPUT', path: 'Tab past the last control wraps to the first' },
    { keys: ['{Shift>}{Tab}{/Shift}'], lands: 'Save', path: 'Shift+Tab before the first control wraps to the last' },
    { keys: ['{Tab}', '{Shift>}{Tab}{Tab}{/Shift}'], lands: 'Save', path: 'Shift+Tab keeps wrapping backwards' },
  ])('keeps focus inside: $path', async ({ keys, lands }) => {
    const { user } = await openPage();
    for (const key of keys) await user.keyboard(key);
    expect(focused()).toBe(lands);
  });

  it('pulls Tab back inside when a click on the backdrop dropped focus to the page', async () => {
    const { user, dialog } = await openPage();
    await user.click(dialog.parentElement!);
    (document.activeElement as HTMLElement).blur();
    expect(document.activeElement).toBe(document.body);
    await user.tab();
    expect(document.activeElement).toBe(within(dialog).getByLabelText('Name'));
  });

  it('makes the page behind inert while open, and only while open', async () => {
    const { user } = await openPage();
    const page = screen.getByRole('button', { name: 'Before', hidden: true }).closest('body > *')!;
    expect(page.hasAttribute('inert')).toBe(true);
    await user.keyboard('{Escape}');
    expect(page.hasAttribute('inert')).toBe(false);
  });

  it.each([
    { where: 'on its field', place: () => undefined },
    { where: 'on <body> after focus fell out', place: () => (document.activeElement as HTMLElement).blur() },
  ])('closes on Escape with focus $where and gives focus back to the opener', async ({ place }) => {
    const { user } = await openPage();
    place();
    await user.keyboard('{Escape}');
    expect(screen.queryByRole('dialog')).toBeNull();
    expect(document.activeElement).toBe(screen.getByRole('button', { name: 'Open' }));
  });

  it('gives focus back to the opener after a submit', async () => {
    const onSubmit = vi.fn();
    const { user, dialog } = await openPage({ onSubmit });
    await user.type(within(dialog).getByLabelText('Name'), 'Night{Enter}');
    expect(onSubmit).toHaveBeenCalledWith('Night');
    expect(screen.queryByRole('dialog')).toBeNull();
    expect(document.activeElement).toBe(screen.getByRole('button', { name: 'Open' }));
  });

  it('ignores Escape while its action runs', async () => {
    const { user } = await openPage({ dismissible: false });
    await user.keyboard('{Escape}');
    expect(screen.getByRole('dialog', { name: 'Name it' })).toBeTruthy();
  });

  it('lets Escape close only the innermost of two open dialogs, returning focus to its opener', async () => {
    const { user, dialog } = await openPage();
    await user.click(within(dialog).getByRole('button', { name: 'More' }));
    const inner = screen.getByRole('dialog', { name: 'More about it' });
    expect(dialog.closest('body > *')!.hasAttribute('inert')).toBe(true);
    await user.tab();
    expect(document.activeElement).toBe(within(inner).getByRole('button', { name: 'Done' }));
    await user.keyboard('{Escape}');
    expect(screen.queryByRole('dialog', { name: 'More about it' })).toBeNull();
    expect(dialog.closest('body > *')!.hasAttribute('inert')).toBe(false);
    expect(document.activeElement).toBe(within(dialog).getByRole('button', { name: 'More' }));
    await user.keyboard('{Escape}');
    expect(document.activeElement).toBe(screen.getByRole('button', { name: 'Open' }));
  });
});
