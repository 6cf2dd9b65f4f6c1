import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { setNativeTransport } from '../bridge';
import { translate } from '../i18n';
import { fakeBridge } from '../test/fakeBridge';
import type { DeleteResult, ScanResult } from '../types';
import { resetPage, usePage } from './index';

const HOME = '/home/u';
const chrome: ScanResult = {
  category: 'Browser Cache',
  path: `${HOME}/Library/Caches/Google/Chrome`,
  size_bytes: 300 * 1024 * 1024,
  description: 'Chrome temporary data',
  safety: 'safe',
};
const pip: ScanResult = { ...chrome, category: 'Developer Tools', path: `${HOME}/Library/Caches/pip`, size_bytes: 2048, description: 'Python temp data' };
const logs: ScanResult = { ...chrome, category: 'System Logs', path: `${HOME}/Library/Logs`, safety: 'confirm', description: 'Logs' };
const unreadable: ScanResult = { ...chrome, path: `${HOME}/Library/Caches/notion.id`, size_bytes: 0, safety: 'danger' };
const disk = { total_bytes: 1000 * 1024 ** 3, free_bytes: 200 * 1024 ** 3, used_bytes: 800 * 1024 ** 3 };

const moved = (path: string, freed: number): DeleteResult => ({ path, success: true, freed_bytes: freed, error: null });
const refused = (path: string, error: string): DeleteResult => ({ path, success: false, freed_bytes: 0, error });
const en = (key: Parameters<typeof translate>[1], params?: Record<string, string | number>) => translate('en', key, params);
const s = () => usePage.getState();

/** Waits until the store reaches a state (the actions await the fake bridge's promises). */
async function until(check: () => boolean) {
  await vi.waitFor(() => expect(check()).toBe(true));
}

beforeEach(() => {
  localStorage.clear();
  localStorage.setItem('appLanguage', 'en');
  resetPage();
});

afterEach(() => setNativeTransport(null));

describe('confirmation', () => {
  it('answers true or false, and a second dialog answers the first with false', async () => {
    const first = s().askConfirmation('one');
    const second = s().askConfirmation('two');
    await expect(first).resolves.toBe(false);
    expect(s().confirmation).toBe('two');
    s().answerConfirmation(true);
    await expect(second).resolves.toBe(true);
    expect(s().confirmation).toBeNull();
  });
});

describe('moveToTrash and runCleaning', () => {
  it('sends each path once, in first-seen order, with the language', async () => {
    const bridge = fakeBridge({ delete_items: ({ paths }) => (paths as string[]).map((p) => moved(p, 1)) });
    await s().moveToTrash(['/a', '/b', '/a']);
    expect(bridge.called('delete_items')[0]?.args).toEqual({ paths: ['/a', '/b'], lang: 'en' });
  });

  it('fails with the move-failed text and the reasons when nothing moved', async () => {
    fakeBridge({ delete_items: () => [refused('/a', 'パスが見つからんばい'), refused('/b', 'Protected'), refused('/c', '')] });
    await expect(s().moveToTrash(['/a', '/b', '/c'])).rejects.toThrow(`${en('audit.moveFailed')} パスが見つからんばい; Protected`);
  });

  it('shows the overlay with the freed bytes and the new free space', async () => {
    fakeBridge({ get_disk_info: () => disk });
    expect(await s().runCleaning(async () => 4096)).toBe(true);
    expect(s().cleaningPhase).toBe('done');
    expect(s().cleaningResult).toEqual({ freed: 4096, newFree: disk.free_bytes });
    expect(JSON.parse(localStorage.getItem('storageHistory') ?? '[]')).toHaveLength(1);
  });

  it('reports an unknown free space as -1 and a failed action in the banner', async () => {
    fakeBridge({ get_disk_info: () => { throw 'df failed'; } });
    await s().runCleaning(async () => 1);
    expect(s().cleaningResult).toEqual({ freed: 1, newFree: -1 });
    await s().runCleaning(() => Promise.reject(new Error('')));
    expect(s().operationError).toBe(en('audit.moveFailed'));
    expect(s().cleaningPhase).toBeNull();
  });

  it('refuses to start a second run while one is running', async () => {
    fakeBridge({ get_disk_info: () => disk });
    let release: (n: number) => void = () => {};
    const first = s().runCleaning(() => new Promise<number>((r) => (release = r)));
    const action = vi.fn(async () => 1);
    expect(await s().runCleaning(action)).toBe(false);
    expect(action).not.toHaveBeenCalled();
    release(5);
    await first;
  });
});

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
    expect(s().confirmation).toBe(
      `${en('audit.confirmMove', { count: 2 })} · 300.0 MB\nChrome temporary data\nPython temp data`,
    );
    s().answerConfirmation(true);
    await run;
    expect(bridge.called('delete_items')[0]?.args.paths).toEqual([chrome.path, pip.path]);
    expect(s().quickResult).toBe(en('tonikaku.result', { count: 2, size: '2 KB' }));
    expect(s().cleaningPhase).toBe('done');
    expect(s().tonikakuOn).toBe(true);
    expect(JSON.parse(localStorage.getItem('lastQuickClean') ?? 'null')).toMatchObject({ count: 2, freed: 2000 });
  });

  it.each([
    ['nothing is safe', [logs], 'tonikaku.empty'],
    ['only review-only items and an empty one', [logs, unreadable], 'chat.scanFailed'],
  ] as const)('shows a bubble and moves nothing when %s', async (_, scan, key) => {
    const bridge = bridgeWith([...scan]);
    await s().pressQuickSwitch();
    expect(s().quickResult).toBe(en(key));
    expect(s().tonikakuOn).toBe(true);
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
    expect(s().quickResult).toBe(en('tonikaku.result', { count: 1, size: '5 KB' }));
    expect(s().operationError).toBe(en('audit.partialFailure', { count: 1 }));
  });

  it('shows the move error in the banner and keeps the bubble when every move fails', async () => {
    bridgeWith([chrome], () => [refused(chrome.path, 'Trash operation failed: no trash')]);
    const run = s().pressQuickSwitch();
    await until(() => s().confirmation !== null);
    s().answerConfirmation(true);
    await run;
    expect(s().operationError).toBe(`${en('audit.moveFailed')} Trash operation failed: no trash`);
    expect(s().quickResult).toBeNull();
    expect(s().cleaningPhase).toBeNull();
    expect(localStorage.getItem('lastQuickClean')).toBeNull();
  });

  it('reports a failed scan in the banner and turns the switch off', async () => {
    bridgeWith(() => {
      throw 'environment variable not found';
    });
    await s().pressQuickSwitch();
    expect(s().operationError).toBe(en('chat.scanFailed'));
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
    expect(s().quickResult).toBe(en('tonikaku.result', { count: 1, size: '5 KB' }));
  });

  it('a press while on only turns the switch off', async () => {
    const bridge = bridgeWith([logs]);
    await s().pressQuickSwitch();
    await s().pressQuickSwitch();
    expect(s().tonikakuOn).toBe(false);
    expect(s().quickResult).toBeNull();
    expect(bridge.called('scan_caches')).toHaveLength(1);
  });
});

describe('state at load', () => {
  it.each([
    [{}, 0],
    [{ onboardProgress: '2' }, 2],
    [{ onboarded: '1', onboardProgress: '2' }, 3],
  ])('storage %o opens on step %d', (stored, step) => {
    localStorage.clear();
    for (const [k, v] of Object.entries(stored)) localStorage.setItem(k, v);
    resetPage();
    expect(s().onboardStep).toBe(step);
  });

  it('reads settings and ignores unusable values', () => {
    localStorage.setItem('scanInterval', '7');
    localStorage.setItem('nokiraTone', 'shouty');
    localStorage.setItem('storageHistory', '{broken');
    localStorage.setItem('lastQuickClean', '{broken');
    resetPage();
    expect(s()).toMatchObject({ scanInterval: 7, tone: 'gentle', storageHistory: [], lastQuickClean: null, tab: 'real', appVersion: '1.3.0' });
  });

  it('finishing onboarding stores it, opens the review tab and starts its scan', async () => {
    const bridge = fakeBridge({ scan_caches: () => [chrome], get_storage_breakdown: () => ({ total_bytes: 1, free_bytes: 1, categories: [] }) });
    localStorage.setItem('onboardProgress', '2');
    resetPage();
    s().finishOnboarding();
    expect(localStorage.getItem('onboarded')).toBe('1');
    expect(localStorage.getItem('onboardProgress')).toBeNull();
    expect(s()).toMatchObject({ onboardStep: 3, tab: 'real' });
    await until(() => !s().scanning);
    expect(bridge.called('scan_caches')).toHaveLength(1);
    expect([...s().selectedPaths]).toEqual([chrome.path]);
  });
});

describe('account', () => {
  it('shows the sign-in error text when the sign-in cannot start', async () => {
    fakeBridge({});
    await s().login();
    expect(s().authError).toBe('ログインを始められんかったけん、少し待ってからもう一回試してね');
  });
});
