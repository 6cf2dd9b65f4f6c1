import { afterEach, beforeEach, describe, expect, it } from 'vitest';
import { setNativeTransport } from '../../bridge';
import { createPageStore } from '../../store';
import { fakeBridge } from '../../test/fakeBridge';
import { freshPage } from '../../test/fixtures';

let store = freshPage();
const s = () => store.getState();

beforeEach(() => {
  store = freshPage();
});

afterEach(() => setNativeTransport(null));

describe('settings', () => {
  it.each([
    ['  Aki ', true, 'Aki'],
    ['   ', false, null],
  ])('saving the name %j succeeds: %s', (name, ok, stored) => {
    expect(s().saveUserName(name)).toBe(ok);
    expect(localStorage.getItem('userName')).toBe(stored);
  });

  it('keeps tone, interval and theme for the next load; an unknown stored theme follows the system', () => {
    expect(s().theme).toBe('system');
    s().setTone('angry');
    s().setScanInterval(14);
    s().setTheme('dark');
    expect(createPageStore().getState()).toMatchObject({ tone: 'angry', scanInterval: 14, theme: 'dark' });
    localStorage.setItem('theme', 'sepia');
    expect(createPageStore().getState().theme).toBe('system');
  });

  it('shows launch at login as the native side has it, and keeps it when a change fails', async () => {
    let enabled = true;
    fakeBridge({
      get_auto_launch: () => enabled,
      set_auto_launch: () => {
        throw 'autostart folder is read-only';
      },
    });
    await s().loadAutoLaunch();
    expect(s().autoLaunch).toBe(true);
    await s().setAutoLaunch(false);
    expect(s().autoLaunch).toBe(true);
    enabled = false;
    await s().loadAutoLaunch();
    expect(s().autoLaunch).toBe(false);
  });
});
