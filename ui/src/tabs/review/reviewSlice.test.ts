import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { setNativeTransport, type Unlisten } from '../../bridge';
import { SCAN_COMPLETE_DELAY, SCAN_PROGRESS_INTERVAL } from '../../lib/constants';
import { fakeBridge } from '../../test/fakeBridge';
import { chrome, en, freshPage, logs, moved, pip, refused } from '../../test/fixtures';
import type { ScanResult, StorageBreakdown } from '../../types';
import { measuredPercent } from './reviewSlice';

let store = freshPage();
const s = () => store.getState();
const breakdown: StorageBreakdown = { total_bytes: 10, free_bytes: 4, categories: [] };

beforeEach(() => {
  store = freshPage();
});

afterEach(() => {
  setNativeTransport(null);
  vi.useRealTimers();
});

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

describe('review scan progress', () => {
  const sizing = (done: number, total: number, scan = 'caches') => ({
    scan,
    places_done: done,
    places_total: total,
    bytes_counted: done * 4096,
    current: `/home/u/place${done}`,
  });

  /** A native side whose cache scan answers only when the test says so. */
  function pendingScan(outcome: 'answers' | 'fails' = 'answers') {
    let answer: () => void = () => {};
    const bridge = fakeBridge({
      scan_caches: () =>
        new Promise<ScanResult[]>((resolve, reject) => {
          answer = () => (outcome === 'answers' ? resolve([chrome]) : reject(new Error('no home')));
        }),
      get_storage_breakdown: () => breakdown,
    });
    vi.useFakeTimers();
    const run = s().handleRealScan();
    return {
      bridge,
      /** Answers the scan and lets the scan end. */
      async finish() {
        answer();
        await vi.advanceTimersByTimeAsync(SCAN_COMPLETE_DELAY);
        await run;
      },
    };
  }

  it('follows the measured places, never backwards and below 100 until the scan answers', async () => {
    const { bridge, finish } = pendingScan();
    const seen: number[] = [];
    const step = async (payload: unknown) => {
      bridge.emit('sizing-progress', payload);
      seen.push(s().scanProgress);
      await vi.advanceTimersByTimeAsync(SCAN_PROGRESS_INTERVAL * 3);
      expect(s().scanProgress).toBe(seen.at(-1));
    };
    await step(sizing(0, 4));
    await step(sizing(1, 4));
    await step(sizing(3, 4));
    await step(sizing(2, 4));
    await step(sizing(4, 4, 'app-usage'));
    await step(sizing(4, 4));
    await step(sizing(9, 4));
    expect(seen).toEqual([0, 23.75, 71.25, 71.25, 71.25, 95, 95]);
    expect(s().scanning).toBe(true);
    const answered: number[] = [];
    const stop = store.subscribe((state) => answered.push(state.scanProgress));
    await finish();
    stop();
    expect([...new Set(answered)]).toEqual([100, 0]);
    expect(bridge.subscribed('sizing-progress')).toBe(0);
  });

  it('keeps the timed curve when no event arrives', async () => {
    vi.spyOn(Math, 'random').mockReturnValue(0.5);
    const { bridge, finish } = pendingScan();
    bridge.emit('sizing-progress', sizing(3, 4, 'orphaned-data'));
    const seen: number[] = [];
    for (let i = 0; i < 17; i++) {
      await vi.advanceTimersByTimeAsync(SCAN_PROGRESS_INTERVAL);
      seen.push(s().scanProgress);
    }
    expect(seen).toEqual([6, 12, 18, 24, 30, 36, 42, 48, 54, 60, 66, 72, 78, 84, 90, 90, 90]);
    await finish();
    expect(s()).toMatchObject({ scanning: false, scanProgress: 0 });
  });

  it.each(['answers', 'fails'] as const)('stops listening when the scan %s', async (outcome) => {
    const { bridge, finish } = pendingScan(outcome);
    expect(bridge.subscribed('sizing-progress')).toBe(1);
    await finish();
    expect(bridge.subscribed('sizing-progress')).toBe(0);
    bridge.emit('sizing-progress', sizing(1, 2));
    expect(s().scanProgress).toBe(0);
  });

  it('ignores events and drops a subscription that arrive after the scan has answered', async () => {
    let subscribe: () => void = () => {};
    let deliver: (payload: unknown) => void = () => {};
    const stopped = vi.fn();
    setNativeTransport({
      kind: 'browser',
      reachesAccount: true,
      invoke: (name) => (name === 'scan_caches' ? Promise.resolve([chrome]) : Promise.resolve(breakdown)),
      listen: (_, handler) => {
        deliver = handler;
        return new Promise<Unlisten>((resolve) => (subscribe = () => resolve(stopped)));
      },
    });
    vi.useFakeTimers();
    const run = s().handleRealScan();
    await vi.advanceTimersByTimeAsync(SCAN_COMPLETE_DELAY);
    await run;
    expect(stopped).not.toHaveBeenCalled();
    deliver(sizing(1, 2));
    expect(s().scanProgress).toBe(0);
    subscribe();
    await vi.waitFor(() => expect(stopped).toHaveBeenCalledOnce());
    expect(s().scanProgress).toBe(0);
  });

  it.each([
    [sizing(1, 2), 47.5],
    [sizing(0, 0), null],
    [sizing(-1, 2), 0],
    [{ ...sizing(1, 2), places_total: '2' }, null],
    [sizing(1, 2, 'app-usage'), null],
    ['{"scan":"caches"}', null],
    [null, null],
  ])('reads %j as %s', (payload, percent) => {
    expect(measuredPercent(payload, 'caches')).toBe(percent);
  });
});
