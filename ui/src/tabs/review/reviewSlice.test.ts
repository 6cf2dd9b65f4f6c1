import { afterEach, beforeEach, describe, expect, it } from 'vitest';
import { setNativeTransport } from '../../bridge';
import { fakeBridge } from '../../test/fakeBridge';
import { chrome, en, freshPage, logs, moved, pip, refused } from '../../test/fixtures';
import type { StorageBreakdown } from '../../types';

let store = freshPage();
const s = () => store.getState();
const breakdown: StorageBreakdown = { total_bytes: 10, free_bytes: 4, categories: [] };

beforeEach(() => {
  store = freshPage();
});

afterEach(() => setNativeTransport(null));

describe('moveToTrash', () => {
  it('sends each path once, in first-seen order, with the language', async () => {
    const bridge = fakeBridge({ delete_items: ({ paths }) => (paths as string[]).map((p) => moved(p, 1)) });
    await s().moveToTrash(['/a', '/b', '/a']);
    expect(bridge.called('delete_items')[0]?.args).toEqual({ paths: ['/a', '/b'], lang: 'en' });
  });

  it('fails with the move-failed text and the reasons when nothing moved', async () => {
    fakeBridge({ delete_items: () => [refused('/a', 'パスが見つからんばい'), refused('/b', 'Protected'), refused('/c', '')] });
    await expect(s().moveToTrash(['/a', '/b', '/c'])).rejects.toThrow(`${en('audit.moveFailed')} パスが見つからんばい; Protected`);
  });

  it('clears the listed results after a move, so nothing moved is offered again', async () => {
    fakeBridge({ delete_items: () => [moved(chrome.path, 1)] });
    store.setState({ scanResults: [chrome], selectedPaths: new Set([chrome.path]), totalCleanable: 5, storageBreakdown: breakdown });
    await s().moveToTrash([chrome.path]);
    expect(s()).toMatchObject({ scanResults: [], totalCleanable: 0, storageBreakdown: null });
    expect(s().selectedPaths.size).toBe(0);
  });
});

describe('review scan', () => {
  it('lists the results, selects only the safe ones and loads the breakdown', async () => {
    const bridge = fakeBridge({ scan_caches: () => [chrome, logs, pip], get_storage_breakdown: () => breakdown });
    store = freshPage({ folderAccessPrepared: '1' });
    await s().handleRealScan();
    expect(bridge.called('scan_caches')[0]?.args).toEqual({ lang: 'en', includeUserFiles: true });
    expect(s().totalCleanable).toBe(chrome.size_bytes + logs.size_bytes + pip.size_bytes);
    expect([...s().selectedPaths]).toEqual([chrome.path, pip.path]);
    expect(s()).toMatchObject({ storageBreakdown: breakdown, scanning: false, scanProgress: 0 });
  });

  it('reports a failed scan in the banner and ends the scan', async () => {
    fakeBridge({ scan_caches: () => { throw 'no home'; } });
    await s().handleRealScan();
    expect(s()).toMatchObject({ operationError: en('chat.scanFailed'), scanning: false, scanResults: [] });
  });

  it('asks for the breakdown once while a request is on its way', async () => {
    let answer: (b: StorageBreakdown) => void = () => {};
    const bridge = fakeBridge({ get_storage_breakdown: () => new Promise<StorageBreakdown>((r) => (answer = r)) });
    const first = s().loadBreakdown();
    await s().loadBreakdown();
    answer(breakdown);
    await first;
    expect(bridge.called('get_storage_breakdown')).toHaveLength(1);
    expect(s().storageBreakdown).toEqual(breakdown);
  });
});
