import { afterEach, beforeEach, describe, expect, it } from 'vitest';
import { setNativeTransport } from '../../bridge';
import { fakeBridge } from '../../test/fakeBridge';
import { chrome, freshPage, logs, moved, pip, unreadable } from '../../test/fixtures';

let store = freshPage();
const s = () => store.getState();

beforeEach(() => {
  store = freshPage();
});

afterEach(() => setNativeTransport(null));

describe('selection', () => {
  const a = { ...chrome, path: '/c/a' };
  const b = { ...chrome, path: '/c/b' };
  const c = { ...chrome, path: '/c/c' };
  const listed = (selected: string[]) =>
    store.setState({ scanResults: [a, b, c, logs, unreadable], selectedPaths: new Set(selected), pendingDelete: true });

  it('selects the whole group from a partial state, then clears it, never the review-only items', () => {
    listed([a.path, b.path]);
    s().toggleGroupSelection(chrome.category);
    expect([...s().selectedPaths].sort()).toEqual([a.path, b.path, c.path]);
    expect(s().pendingDelete).toBe(false);
    s().toggleGroupSelection(chrome.category);
    expect(s().selectedPaths.size).toBe(0);
  });

  it('leaves a group of review-only items and review-only items unselectable', () => {
    listed([]);
    s().toggleGroupSelection(logs.category);
    s().toggleItem(logs.path);
    s().toggleItem(unreadable.path);
    expect(s().selectedPaths.size).toBe(0);
  });

  it('toggles an item and cancels a pending chat deletion, but not while a move runs', () => {
    listed([a.path]);
    s().toggleItem(a.path);
    s().toggleItem(b.path);
    expect([...s().selectedPaths]).toEqual([b.path]);
    expect(s().pendingDelete).toBe(false);
    store.setState({ moveRunning: true });
    s().toggleItem(c.path);
    s().toggleGroupSelection(chrome.category);
    expect([...s().selectedPaths]).toEqual([b.path]);
  });
});

describe('drill-down', () => {
  const entries = [{ name: 'Cache_Data', path: `${chrome.path}/Cache_Data`, size_bytes: 4096, is_dir: true }];

  it('asks for a folder once: open, close and reopen use the cached list', async () => {
    const bridge = fakeBridge({ list_subdirs: () => entries });
    await s().toggleDrillDown(chrome.path);
    expect(s().expandedItems.has(chrome.path)).toBe(true);
    await s().toggleDrillDown(chrome.path);
    expect(s().expandedItems.has(chrome.path)).toBe(false);
    await s().toggleDrillDown(chrome.path);
    expect(bridge.called('list_subdirs')).toEqual([{ name: 'list_subdirs', args: { path: chrome.path } }]);
    expect(s().subDirCache.get(chrome.path)).toEqual(entries);
  });

  it('caches an empty list when the listing fails, until a move clears the cache', async () => {
    const bridge = fakeBridge({ list_subdirs: () => { throw 'パスが見つからんばい'; }, delete_items: () => [moved(pip.path, 1)] });
    await s().toggleDrillDown(chrome.path);
    await s().toggleDrillDown(chrome.path);
    await s().toggleDrillDown(chrome.path);
    expect(s().subDirCache.get(chrome.path)).toEqual([]);
    expect(bridge.called('list_subdirs')).toHaveLength(1);
    await s().moveItems({ paths: [pip.path], question: null });
    await s().toggleDrillDown(chrome.path);
    expect(bridge.called('list_subdirs')).toHaveLength(2);
  });
});
