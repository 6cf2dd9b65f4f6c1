import { afterEach, beforeEach, describe, expect, it } from 'vitest';
import { setNativeTransport } from '../../bridge';
import { fakeBridge } from '../../test/fakeBridge';
import { freshPage } from '../../test/fixtures';
import type { DeletionLogEntry, RestoreLogEntry } from '../../types';

let store = freshPage();
const s = () => store.getState();

beforeEach(() => {
  store = freshPage();
});

afterEach(() => setNativeTransport(null));

const HOME = '/home/u';
const a = `${HOME}/.cache/a`;
const b = `${HOME}/.cache/b`;
const entry = (path: string, success: boolean): RestoreLogEntry => ({
  timestamp: '2026-01-02 03:04:05',
  path,
  success,
  error: success ? null : 'Something already exists at the original path',
});

describe('put back', () => {
  it('restores each path once, then reads the Trash and the restore log afresh', async () => {
    const trash = new Set([a, b]);
    const log: RestoreLogEntry[] = [];
    const bridge = fakeBridge({
      restore_items: ({ paths }) =>
        (paths as string[]).map((p) => {
          const success = p === a;
          if (success) trash.delete(p);
          log.push(entry(p, success));
          return { path: p, success, error: success ? null : 'occupied' };
        }),
      trash_status: ({ paths }) => (paths as string[]).map((p) => ({ path: p, in_trash: trash.has(p) })),
      get_restore_log: () => log,
    });
    const results = await s().putBack([a, b, a]);
    expect(bridge.called('restore_items')[0]?.args).toEqual({ paths: [a, b] });
    expect(results.map((r) => r.success)).toEqual([true, false]);
    expect(s().inTrash).toEqual({ [a]: false, [b]: true });
    expect(s().restoreLog).toEqual([entry(a, true), entry(b, false)]);
    expect(s().putBackRunning).toBe(false);
  });

  it('rejects with the native error when the Trash cannot be read, and runs again afterwards', async () => {
    let readable = false;
    fakeBridge({
      restore_items: ({ paths }) => {
        if (!readable) throw 'ゴミ箱を読み取れんかったばい / The Trash could not be read: Operation not supported';
        return (paths as string[]).map((p) => ({ path: p, success: true, error: null }));
      },
      trash_status: ({ paths }) => (paths as string[]).map((p) => ({ path: p, in_trash: false })),
      get_restore_log: () => [],
    });
    await expect(s().putBack([a])).rejects.toThrow('The Trash could not be read');
    expect(s().putBackRunning).toBe(false);
    readable = true;
    expect((await s().putBack([a]))[0]?.success).toBe(true);
  });

  it('keeps earlier answers when trash_status fails, and merges new ones', async () => {
    let fails = false;
    fakeBridge({
      trash_status: ({ paths }) => {
        if (fails) throw 'no Trash';
        return (paths as string[]).map((p) => ({ path: p, in_trash: true }));
      },
    });
    await s().checkTrash([a]);
    await s().checkTrash([b]);
    fails = true;
    await s().checkTrash([a]);
    expect(s().inTrash).toEqual({ [a]: true, [b]: true });
  });
});

describe('deletion history', () => {
  const entry = (timestamp: string): DeletionLogEntry => ({ timestamp, path: '/p', category: 'c', size_bytes: 1, success: true });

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
