import { afterEach, beforeEach, describe, expect, it } from 'vitest';
import { setNativeTransport } from '../../bridge';
import { fakeBridge } from '../../test/fakeBridge';
import { chrome, disk, en, freshPage, logs, moved, pip, refused, shown, unreadable, until } from '../../test/fixtures';
import type { DeleteResult, ScanResult } from '../../types';

let store = freshPage();
const s = () => store.getState();

beforeEach(() => {
  store = freshPage();
});

afterEach(() => setNativeTransport(null));

describe('quick cleanup', () => {
  function bridgeWith(scan: ScanResult[] | (() => never), remove?: (paths: string[]) => DeleteResult[]) {
    return fakeBridge({
      scan_caches: () => (typeof scan === 'function' ? scan() : scan),
      delete_items: ({ paths }) => (remove ?? ((p: string[]) => p.map((x) => moved(x, 1000))))(paths as string[]),
      get_disk_info: () => disk,
    });
  }

  it('moves only the safe, non-review-only items after confirmation', async () => {
    const bridge = bridgeWith([chrome, logs, pip, unreadable]);
    const run = s().pressQuickSwitch();
    await until(() => s().confirmation !== null);
    expect(bridge.called('scan_caches')[0]?.args).toEqual({ lang: 'en', includeUserFiles: false });
    expect(s().confirmation).toBe(`${en('audit.confirmMove', { count: 2 })} · 300.0 MB`);
    expect(s().confirmationItems).toEqual([chrome, pip].map((r) => ({ path: r.path, size: r.size_bytes })));
    s().answerConfirmation(true);
    await run;
    expect(bridge.called('delete_items')[0]?.args.paths).toEqual([chrome.path, pip.path]);
    expect(shown(s().quickResult)).toBe(en('tonikaku.result', { count: 2, size: '2 KB' }));
    expect(s().cleaningPhase).toBe('done');
    expect(s().tonikakuOn).toBe(true);
    expect(JSON.parse(localStorage.getItem('lastQuickClean') ?? 'null')).toMatchObject({ count: 2, freed: 2000 });
  });

  it.each([
    ['nothing is safe', [logs], 'tonikaku.empty'],
    ['only review-only items and an empty one', [logs, unreadable], 'chat.scanFailed'],
  ] as const)('shows a bubble, moves nothing and turns the switch off when %s', async (_, scan, key) => {
    const bridge = bridgeWith([...scan]);
    await s().pressQuickSwitch();
    expect(shown(s().quickResult)).toBe(en(key));
    expect(s().tonikakuOn).toBe(false);
    expect(s().scanning).toBe(false);
    expect(bridge.called('delete_items')).toHaveLength(0);
  });

  it('turns the switch off and moves nothing when cancelled', async () => {
    const bridge = bridgeWith([chrome]);
    const run = s().pressQuickSwitch();
    await until(() => s().confirmation !== null);
    s().answerConfirmation(false);
    await run;
    expect(s().tonikakuOn).toBe(false);
    expect(bridge.called('delete_items')).toHaveLength(0);
    expect(localStorage.getItem('lastQuickClean')).toBeNull();
  });

  it('counts only successful moves and reports the rest in the banner', async () => {
    bridgeWith([chrome, pip], () => [moved(chrome.path, 5000), refused(pip.path, 'Protected')]);
    const run = s().pressQuickSwitch();
    await until(() => s().confirmation !== null);
    s().answerConfirmation(true);
    await run;
    expect(shown(s().quickResult)).toBe(en('tonikaku.result', { count: 1, size: '5 KB' }));
    expect(shown(s().operationError)).toBe(en('audit.partialFailure', { count: 1 }));
  });

  it('shows the move error in the banner and keeps the bubble when every move fails', async () => {
    bridgeWith([chrome], () => [refused(chrome.path, 'Trash operation failed: no trash')]);
    const run = s().pressQuickSwitch();
    await until(() => s().confirmation !== null);
    s().answerConfirmation(true);
    await run;
    expect(shown(s().operationError)).toBe(`${en('audit.moveFailed')} Trash operation failed: no trash`);
    expect(s().quickResult).toBeNull();
    expect(s().cleaningPhase).toBeNull();
    expect(localStorage.getItem('lastQuickClean')).toBeNull();
  });

  it('reports a failed scan in the banner and turns the switch off', async () => {
    bridgeWith(() => {
      throw 'environment variable not found';
    });
    await s().pressQuickSwitch();
    expect(shown(s().operationError)).toBe(en('chat.scanFailed'));
    expect(s().tonikakuOn).toBe(false);
    expect(s().scanning).toBe(false);
  });

  it('ignores presses while the move runs and stays on with the result', async () => {
    let finish: (results: DeleteResult[]) => void = () => {};
    fakeBridge({
      scan_caches: () => [chrome],
      delete_items: () => new Promise<DeleteResult[]>((resolve) => (finish = resolve)),
      get_disk_info: () => disk,
    });
    const run = s().pressQuickSwitch();
    await until(() => s().confirmation !== null);
    s().answerConfirmation(true);
    await until(() => s().moveRunning);
    await s().pressQuickSwitch();
    expect(s().tonikakuOn).toBe(true);
    finish([moved(chrome.path, 5000)]);
    await run;
    expect(s().tonikakuOn).toBe(true);
    expect(shown(s().quickResult)).toBe(en('tonikaku.result', { count: 1, size: '5 KB' }));
  });

  it('a press while on only turns the switch off', async () => {
    const bridge = bridgeWith([chrome], () => [moved(chrome.path, 5000)]);
    const run = s().pressQuickSwitch();
    await until(() => s().confirmation !== null);
    s().answerConfirmation(true);
    await run;
    await s().pressQuickSwitch();
    expect(s().tonikakuOn).toBe(false);
    expect(s().quickResult).toBeNull();
    expect(bridge.called('scan_caches')).toHaveLength(1);
  });

  describe('undo from the result screen', () => {
    async function cleanThenUndo(restore: (paths: string[]) => unknown) {
      const bridge = fakeBridge({
        scan_caches: () => [chrome, pip],
        delete_items: () => [moved(chrome.path, 5000), refused(pip.path, 'Protected')],
        get_disk_info: () => disk,
        restore_items: ({ paths }) => restore(paths as string[]),
        trash_status: ({ paths }) => (paths as string[]).map((p) => ({ path: p, in_trash: false })),
        get_restore_log: () => [],
      });
      const run = s().pressQuickSwitch();
      await until(() => s().confirmation !== null);
      s().answerConfirmation(true);
      await run;
      expect(s().quickMoved).toEqual([chrome.path]);
      await s().undoQuickClean();
      return bridge;
    }

    it('puts back only what the cleanup moved and says so', async () => {
      const bridge = await cleanThenUndo((paths) => paths.map((p) => ({ path: p, success: true, error: null })));
      expect(bridge.called('restore_items')[0]?.args).toEqual({ paths: [chrome.path] });
      expect(s().quickUndo).toEqual({ total: 1, restored: 1, failed: [] });
      expect(s().quickMoved).toEqual([]);
      expect(s().tonikakuOn).toBe(false);
      expect(s().lastQuickClean?.putBack).toBe(1);
      expect(s().operationError).toBeNull();
      expect(bridge.called('get_disk_info')).toHaveLength(2);
    });

    it('names the item that stayed with its reason, and a retry puts it back', async () => {
      let answer = (p: string) => ({ path: p, success: false, error: 'occupied' as string | null });
      const bridge = await cleanThenUndo((paths) => paths.map((p) => answer(p)));
      expect(s().quickUndo).toEqual({ total: 1, restored: 0, failed: [{ path: chrome.path, reason: 'occupied' }] });
      expect(s().quickMoved).toEqual([chrome.path]);
      expect(s().operationError).toBeNull();
      expect(s().lastQuickClean?.putBack).toBeUndefined();

      answer = (p) => ({ path: p, success: true, error: null });
      await s().retryQuickUndo();
      expect(bridge.called('restore_items')).toHaveLength(2);
      expect(s().quickUndo).toEqual({ total: 1, restored: 1, failed: [] });
      expect(s().quickMoved).toEqual([]);
      expect(s().lastQuickClean?.putBack).toBe(1);
    });

    it('says in the banner when the Trash cannot be read, and keeps the undo', async () => {
      await cleanThenUndo(() => {
        throw 'The Trash could not be read';
      });
      expect(s().quickUndo).toBeNull();
      expect(s().quickMoved).toEqual([chrome.path]);
      expect(shown(s().operationError)).toBe(`${en('putback.failed')} ${en('native.trashUnreadable')}`);
    });

    it('offers no undo once the switch is turned off, and none in demo mode', async () => {
      fakeBridge({ scan_caches: () => [chrome], delete_items: () => [moved(chrome.path, 1)], get_disk_info: () => disk });
      const first = s().pressQuickSwitch();
      await until(() => s().confirmation !== null);
      s().answerConfirmation(true);
      await first;
      expect(s().quickMoved).toEqual([chrome.path]);
      await s().pressQuickSwitch();
      expect(s().quickUndo).toBeNull();
      expect(s().quickMoved).toEqual([]);

      store.setState({ demoMode: true });
      fakeBridge({ scan_caches: () => [chrome], delete_items: () => [moved(chrome.path, 1)], get_disk_info: () => disk });
      const run = s().pressQuickSwitch();
      await until(() => s().confirmation !== null);
      s().answerConfirmation(true);
      await run;
      expect(s().quickMoved).toEqual([]);
    });
  });
});
