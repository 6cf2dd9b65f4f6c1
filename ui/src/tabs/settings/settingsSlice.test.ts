import { afterEach, beforeEach, describe, expect, it } from 'vitest';
import { setNativeTransport } from '../../bridge';
import { createPageStore } from '../../store';
import { fakeBridge } from '../../test/fakeBridge';
import { freshPage } from '../../test/fixtures';
import type { DeletionLogEntry } from '../../types';

let store = freshPage();
const s = () => store.getState();

beforeEach(() => {
  store = freshPage();
});

afterEach(() => setNativeTransport(null));

const entry = (timestamp: string): DeletionLogEntry => ({ timestamp, path: '/p', category: 'c', size_bytes: 1, success: true });

describe('settings', () => {
  it.each([
    ['  Aki ', true, 'Aki'],
    ['   ', false, null],
  ])('saving the name %j succeeds: %s', (name, ok, stored) => {
    expect(s().saveUserName(name)).toBe(ok);
    expect(localStorage.getItem('userName')).toBe(stored);
  });

  it('keeps tone and interval for the next load', () => {
    s().setTone('angry');
    s().setScanInterval(14);
    expect(createPageStore().getState()).toMatchObject({ tone: 'angry', scanInterval: 14 });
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

  it('lists the deletion log newest first, and nothing when it cannot be read', async () => {
    let log: () => DeletionLogEntry[] = () => [entry('2025-01-01'), entry('2025-02-01')];
    fakeBridge({ get_deletion_log: () => log() });
    expect((await s().fetchDeletionLog())?.map((e) => e.timestamp)).toEqual(['2025-02-01', '2025-01-01']);
    log = () => {
      throw 'unreadable';
    };
    expect(await s().fetchDeletionLog()).toBeNull();
  });
});
