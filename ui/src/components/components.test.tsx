import { act, fireEvent, render, screen } from '@testing-library/react';
import { describe, expect, it } from 'vitest';
import { App } from '../App';
import { pageText, translate } from '../i18n';
import { resetPage, usePage } from '../store';
import { fakeBridge } from '../test/fakeBridge';
import { ErrorBanner } from './ErrorBanner';
import { freshPageForEachTest } from '../test/page';

freshPageForEachTest();

describe('error banner', () => {
  it('is an alert in the page language, also after a switch, with the native reason mapped and a close button', () => {
    render(<ErrorBanner />);
    act(() => usePage.getState().setOperationError(pageText('putback.failed', undefined, ['ゴミ箱を読み取れんかったばい / The Trash could not be read'])));
    expect(screen.getByRole('alert').textContent).toContain(`${translate('en', 'putback.failed')} ${translate('en', 'native.trashUnreadable')}`);
    act(() => usePage.getState().setLanguage('ja'));
    expect(screen.getByRole('alert').textContent).toContain(`${translate('ja', 'putback.failed')} ${translate('ja', 'native.trashUnreadable')}`);
    fireEvent.click(screen.getByRole('button', { name: translate('ja', 'common.close') }));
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

  it.each([
    ['the service', { kind: 'service', model: 'deepseek-chat' }, true],
    ['a model server of its own', { kind: 'local', model: 'qwen2.5-7b' }, false],
  ])('the welcome with %s as the chat asks for a sign-in: %s', async (_, backend, signIn) => {
    fakeBridge({ get_chat_backend: () => backend });
    resetPage();
    render(<App />);
    const start = await screen.findByRole('button', { name: signIn ? translate('en', 'audit.startScan') : translate('en', 'audit.startScanNoAccount') });
    expect(start).toBeTruthy();
    expect(!!screen.queryByRole('button', { name: translate('en', 'onboard.googleLogin') })).toBe(signIn);
    expect(!!screen.queryByText(translate('en', 'onboard.loginPrompt'))).toBe(signIn);
    expect(!!screen.queryByText(translate('en', 'settings.localModel', { model: 'qwen2.5-7b' }))).toBe(!signIn);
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
