import { act, fireEvent, render, screen } from '@testing-library/react';
import { describe, expect, it } from 'vitest';
import { App } from '../App';
import { CleaningOverlay } from './CleaningOverlay';
import { resetPage, usePage } from '../store';
import { fakeBridge } from '../test/fakeBridge';
import { ConfirmDialog } from './ConfirmDialog';
import { ErrorBanner } from './ErrorBanner';
import { freshPageForEachTest } from '../test/page';

freshPageForEachTest();

describe('confirmation dialog', () => {
  function open(text: string) {
    render(<ConfirmDialog />);
    let answer!: Promise<boolean>;
    act(() => {
      answer = usePage.getState().askConfirmation(text);
    });
    return answer;
  }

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
    expect(done.textContent).toContain('Free space now: —');
    expect(fireEvent.keyDown(done, { key: 'Tab', shiftKey: true })).toBe(false);
    fireEvent.keyDown(done, { key: 'Enter' });
    expect(usePage.getState().cleaningPhase).toBeNull();
    expect(document.activeElement).toBe(opener);
  });
});

describe('error banner', () => {
  it('is an alert with a close button labelled Close', () => {
    render(<ErrorBanner />);
    act(() => usePage.getState().setOperationError('Could not move'));
    expect(screen.getByRole('alert').textContent).toContain('Could not move');
    fireEvent.click(screen.getByRole('button', { name: 'Close' }));
    expect(screen.queryByRole('alert')).toBeNull();
    expect(usePage.getState().operationError).toBeNull();
  });
});

describe('page frame', () => {
  it('opens on the access step when the name step was done', () => {
    fakeBridge({});
    localStorage.setItem('onboardProgress', '2');
    localStorage.setItem('userName', 'Aki');
    resetPage();
    render(<App />);
    expect(screen.getByRole('heading', { name: 'Aki, one more thing before we start' })).toBeTruthy();
    expect(screen.getByRole('button', { name: 'Open System Settings' })).toBeTruthy();
  });

  it('on a Linux home names the computer and asks for no folder permission', async () => {
    fakeBridge({ get_platform_info: () => ({ home_layout: 'xdg' }) });
    localStorage.setItem('onboardProgress', '2');
    localStorage.setItem('userName', 'Aki');
    resetPage();
    render(<App />);
    await screen.findByText('Reads the contents of your files');
    await act(async () => {});
    expect(screen.queryByRole('button', { name: 'Open System Settings' })).toBeNull();
    expect(screen.queryByText(/Full Disk Access/)).toBeNull();
    act(() => usePage.getState().finishOnboarding());
    expect(screen.getByRole('heading', { level: 1, name: "Aki's computer" })).toBeTruthy();
  });

  it('shows the saved name in the header, the tabs in order and switches language everywhere', async () => {
    fakeBridge({ get_disk_info: () => ({ total_bytes: 10, free_bytes: 5, used_bytes: 5 }) });
    localStorage.setItem('onboarded', '1');
    localStorage.setItem('userName', 'Aki');
    resetPage();
    render(<App />);
    // Past the splash.
    await screen.findByRole('tablist', {}, { timeout: 3000 });
    // The splash ends on a timer outside act(): let React finish that render's effects (the store
    // subscriptions) before clicking, as any real click would come after them.
    await act(async () => {});
    expect(screen.getByRole('heading', { level: 1 }).textContent).toBe("Aki's Mac");
    expect(screen.getAllByRole('tab').map((t) => t.textContent)).toEqual(['Chat', 'Review files', 'Quick cleanup', 'Settings']);
    expect(screen.getByRole('tab', { selected: true }).textContent).toBe('Review files');
    fireEvent.click(screen.getByRole('tab', { name: 'Settings' }));
    fireEvent.click(await screen.findByRole('button', { name: '日本語' }));
    expect(screen.getAllByRole('tab').map((t) => t.textContent)).toEqual(['おはなし', '一覧でお掃除', 'かんたん掃除', '設定']);
    expect(screen.getByRole('heading', { level: 1 }).textContent).toBe('Akiさんの Mac');
    expect(localStorage.getItem('appLanguage')).toBe('ja');
  });
});
