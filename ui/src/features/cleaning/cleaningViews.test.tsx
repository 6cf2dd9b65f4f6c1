import { act, fireEvent, render, screen, within } from '@testing-library/react';
import { en } from '../../test/fixtures';
import type { ConfirmItem } from './cleaningSlice';
import { describe, expect, it } from 'vitest';
import { usePage } from '../../store';
import { freshPageForEachTest } from '../../test/page';
import { CleaningOverlay } from './CleaningOverlay';
import { ConfirmDialog } from './ConfirmDialog';

freshPageForEachTest();

describe('confirmation dialog', () => {
  function open(text: string, items: ConfirmItem[] = []) {
    render(<ConfirmDialog />);
    let answer!: Promise<boolean>;
    act(() => {
      answer = usePage.getState().askConfirmation(text, items);
    });
    return answer;
  }

  it('lists the first ten items by name, size and path, and counts the rest', () => {
    const items = Array.from({ length: 12 }, (_, i) => ({ path: `/home/ann/.config/App${i}/Cache`, size: i === 0 ? null : 2048 }));
    void open('Move 12 items?', items);
    const rows = within(screen.getByTestId('confirm-items')).getAllByRole('listitem');
    expect(rows).toHaveLength(11);
    expect(rows[0]?.textContent).toBe(`App0/Cache${en('confirm.sizeUnknown')}~/.config/App0/Cache`);
    expect(rows[1]?.textContent).toBe('App1/Cache2 KB~/.config/App1/Cache');
    expect(rows[10]?.textContent).toBe(en('confirm.more', { count: 2 }));
  });

  it('shows title and text, focuses cancel first and cancels on Escape', async () => {
    const answer = open('Move 2 items?\nChrome\npip');
    const dialog = screen.getByRole('dialog', { name: 'Review before moving' });
    expect(dialog.textContent).toContain('Move 2 items?\nChrome\npip');
    expect(document.activeElement).toBe(screen.getByRole('button', { name: 'Nevermind' }));
    fireEvent.keyDown(dialog, { key: 'Escape' });
    await expect(answer).resolves.toBe(false);
    expect(screen.queryByRole('dialog')).toBeNull();
  });

  it('keeps Tab and Shift-Tab between its two buttons and confirms', async () => {
    const answer = open('text');
    const dialog = screen.getByRole('dialog');
    const cancel = screen.getByRole('button', { name: 'Nevermind' });
    const confirm = screen.getByRole('button', { name: 'Move to Trash' });
    fireEvent.keyDown(dialog, { key: 'Tab', shiftKey: true });
    expect(document.activeElement).toBe(confirm);
    fireEvent.keyDown(dialog, { key: 'Tab' });
    expect(document.activeElement).toBe(cancel);
    fireEvent.click(confirm);
    await expect(answer).resolves.toBe(true);
  });

  it('keeps Tab and Escape with the dialog after a click took the focus off its buttons', async () => {
    const answer = open('text');
    (document.activeElement as HTMLElement).blur();
    expect(document.activeElement).toBe(document.body);
    fireEvent.keyDown(document.body, { key: 'Tab', shiftKey: true });
    expect(document.activeElement).toBe(screen.getByRole('button', { name: 'Nevermind' }));
    (document.activeElement as HTMLElement).blur();
    fireEvent.keyDown(document.body, { key: 'Escape' });
    await expect(answer).resolves.toBe(false);
  });
});

describe('cleaning overlay', () => {
  it('holds the focus while shown, dismisses on Enter and gives the focus back', () => {
    render(
      <>
        <button type="button">Switch</button>
        <CleaningOverlay />
      </>,
    );
    const opener = screen.getByRole('button', { name: 'Switch' });
    opener.focus();
    act(() => usePage.setState({ cleaningPhase: 'cleaning' }));
    const busy = screen.getByRole('status');
    expect(document.activeElement).toBe(busy);
    expect(fireEvent.keyDown(busy, { key: 'Tab' })).toBe(false);
    act(() => usePage.setState({ cleaningPhase: 'done', cleaningResult: { freed: 2048, newFree: -1 } }));
    const done = screen.getByRole('dialog', { name: 'All done! ✨' });
    expect(document.activeElement).toBe(done);
    expect(done.textContent).toContain('Moved 2 KB');
    expect(done.textContent).toContain('Free space on the disk: —');
    expect(fireEvent.keyDown(done, { key: 'Tab', shiftKey: true })).toBe(false);
    fireEvent.keyDown(done, { key: 'Escape' });
    expect(usePage.getState().cleaningPhase).toBeNull();
    expect(document.activeElement).toBe(opener);
  });
});
