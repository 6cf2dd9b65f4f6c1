import { fireEvent, render, screen, within } from '@testing-library/react';
import { describe, expect, it } from 'vitest';
import { resetPage, usePage } from '../../store';
import { fakeBridge } from '../../test/fakeBridge';
import { en, until } from '../../test/fixtures';
import { SettingsTab } from './SettingsTab';
import { freshPageForEachTest } from '../../test/page';

freshPageForEachTest();

describe('account group', () => {
  it.each([
    [{ kind: 'local', model: 'qwen2.5-7b' }, en('settings.localModel', { model: 'qwen2.5-7b' })],
    [{ kind: 'service', model: 'deepseek-chat' }, null],
  ])('with the chat backend %j says which model answers: %s', async (backend, line) => {
    fakeBridge({ get_chat_backend: () => backend });
    await usePage.getState().loadChatBackend();
    render(<SettingsTab />);
    expect(screen.getByRole('button', { name: en('onboard.googleLogin') })).toBeTruthy();
    if (line) expect(screen.getByText(line)).toBeTruthy();
    else expect(screen.queryByText(/qwen|deepseek/)).toBeNull();
  });

  it('shows the signed-in account, "Signed in" for an empty e-mail, and the Google button again after signing out', async () => {
    fakeBridge({ logout: () => null });
    usePage.setState({ authLoading: false, authState: { is_authenticated: true, user_id: 'u', email: '', display_name: null } });
    render(<SettingsTab />);
    expect(screen.getByText(en('settings.loggedIn'))).toBeTruthy();
    fireEvent.click(screen.getByRole('button', { name: en('settings.logout') }));
    expect(await screen.findByRole('button', { name: en('onboard.googleLogin') })).toBeTruthy();
  });
});

describe('name field', () => {
  const field = () => screen.getByRole('textbox', { name: en('settings.nameTitle') });

  it('stores a trimmed name on Enter and says so; a blank one is not stored and the header keeps the stored name', () => {
    localStorage.setItem('userName', 'Mina');
    resetPage();
    render(<SettingsTab />);
    fireEvent.input(field(), { target: { value: '  Aki  ' } });
    fireEvent.keyDown(field(), { key: 'Enter' });
    fireEvent.focusOut(field());
    expect(localStorage.getItem('userName')).toBe('Aki');
    expect(screen.getByRole('status').textContent).toBe(en('settings.nameSaved'));
    fireEvent.input(field(), { target: { value: '   ' } });
    expect(screen.queryByRole('status')).toBeNull();
    fireEvent.focusOut(field());
    expect(screen.queryByRole('status')).toBeNull();
    expect(localStorage.getItem('userName')).toBe('Aki');
    resetPage();
    expect(usePage.getState().userName).toBe('Aki');
  });
});

describe('update banner', () => {
  it('keeps the bar at 0% while a download without a length runs, and brings the button back after a failure', async () => {
    let finish: (failure: string) => void = () => undefined;
    const bridge = fakeBridge({
      'shell:update_check': () => ({ version: '1.4.0', currentVersion: '1.3.0', date: null, body: null }),
      'shell:update_install': () => {
        bridge.emit('update-progress', { event: 'Started', data: { contentLength: null } });
        bridge.emit('update-progress', { event: 'Progress', data: { chunkLength: 4096 } });
        return new Promise((_, reject) => (finish = reject));
      },
    });
    await usePage.getState().checkForUpdate();
    render(<SettingsTab />);
    fireEvent.click(screen.getByRole('button', { name: en('update.button') }));
    await screen.findByText(en('update.downloading', { progress: 0 }));
    expect(screen.getByRole('progressbar').getAttribute('aria-valuenow')).toBe('0');
    finish('network down');
    expect((await screen.findByRole('alert')).textContent).toBe(en('update.failed'));
    expect(screen.getByRole('button', { name: en('update.button') })).toBeTruthy();
  });
});

describe('demo mode', () => {
  it('appears after seven presses on the version line, switches on with a scenario and locks again', () => {
    render(<SettingsTab />);
    const version = screen.getByRole('button', { name: /^Pocavel v/ });
    for (let i = 0; i < 7; i++) fireEvent.click(version);
    expect(version.textContent).toBe('Pocavel v1.3.0 🎬');
    const group = screen.getByRole('region', { name: en('settings.demoTitle') });
    fireEvent.click(within(group).getByRole('button', { name: en('settings.demoAfter') }));
    fireEvent.click(within(group).getByRole('button', { name: 'ON' }));
    expect(usePage.getState()).toMatchObject({ demoMode: true, demoScenario: 'after' });
    for (let i = 0; i < 7; i++) fireEvent.click(version);
    expect(screen.queryByRole('region', { name: en('settings.demoTitle') })).toBeNull();
    expect(usePage.getState().demoMode).toBe(false);
  });
});

describe('deletion history', () => {
  it('offers a put-back while the Trash holds the item, and marks one already put back', async () => {
    const inTrash = new Set(['/h/.cache/pip']);
    const restored: string[] = [];
    const bridge = fakeBridge({
      get_deletion_log: () => [
        { timestamp: '2026-12-01 10:00:00', path: '/h/.cache/pip', category: 'Developer Tools', size_bytes: 2048, success: true },
        { timestamp: '2026-12-01 10:00:00', path: '/h/.cache/yarn', category: 'Developer Tools', size_bytes: 1024, success: true },
        { timestamp: '2026-12-01 10:00:00', path: '/h/.cache/gone', category: 'Cache', size_bytes: 0, success: false },
      ],
      trash_status: ({ paths }) => (paths as string[]).map((path) => ({ path, in_trash: inTrash.has(path) })),
      get_restore_log: () => [
        { timestamp: '2026-12-02 09:00:00', path: '/h/.cache/yarn', success: true, error: null },
        ...restored.map((path) => ({ timestamp: '2026-12-03 09:00:00', path, success: true, error: null })),
      ],
      restore_items: ({ paths }) =>
        (paths as string[]).map((path) => {
          inTrash.delete(path);
          restored.push(path);
          return { path, success: true, error: null };
        }),
    });
    render(<SettingsTab />);
    fireEvent.click(screen.getByRole('button', { name: en('settings.deletionLogOpen') }));
    const button = await screen.findByRole('button', { name: `${en('putback.button')}: /h/.cache/pip` });
    const row = (path: string) => screen.getByTitle(path).closest('li') as HTMLElement;
    expect(within(row('/h/.cache/yarn')).getByText(en('putback.done'))).toBeTruthy();
    expect(within(row('/h/.cache/gone')).queryByRole('button')).toBeNull();
    // Only moved items are asked about, each once.
    expect((bridge.called('trash_status')[0]?.args.paths as string[]).sort()).toEqual(['/h/.cache/pip', '/h/.cache/yarn']);

    fireEvent.click(button);
    await until(() => bridge.called('restore_items').length === 1);
    expect(bridge.called('restore_items')[0]?.args).toEqual({ paths: ['/h/.cache/pip'] });
    await until(() => within(row('/h/.cache/pip')).queryByText(en('putback.done')) !== null);
    expect(screen.queryByRole('button', { name: `${en('putback.button')}: /h/.cache/pip` })).toBeNull();
  });
});
