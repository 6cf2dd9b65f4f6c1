import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { setNativeTransport, type Unlisten } from '../../bridge';
import { SCAN_COMPLETE_DELAY, SCAN_PROGRESS_INTERVAL } from '../../lib/constants';
import { fakeBridge } from '../../test/fakeBridge';
import { pageText, type MessageKey, type Params } from '../../i18n';
import { chrome, disk, en, freshPage, logs, moved, pip, refused, until } from '../../test/fixtures';
import type { AppUsageInfo, OrphanedApp, ScanResult, StorageBreakdown } from '../../types';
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

  it.each([
    ['xdg', true],
    ['macos', false],
  ] as const)('started before the home layout is known, waits for it (%s: extra places %s)', async (layout, extra) => {
    let tell: () => void = () => {};
    const bridge = fakeBridge({
      get_platform_info: () => new Promise((resolve) => (tell = () => resolve({ home_layout: layout }))),
      scan_caches: () => [chrome],
      get_storage_breakdown: () => breakdown,
    });
    void s().loadPlatformInfo();
    const scan = s().handleRealScan();
    await Promise.resolve();
    expect(bridge.called('scan_caches')).toHaveLength(0);
    tell();
    await scan;
    expect(bridge.called('get_platform_info')).toHaveLength(1);
    expect(bridge.called('scan_caches')[0]?.args).toEqual({ lang: 'en', includeUserFiles: extra });
  });

  it('reports a failed scan in the banner and ends the scan', async () => {
    fakeBridge({ scan_caches: () => { throw 'no home'; } });
    await s().handleRealScan();
    expect(s()).toMatchObject({ operationError: pageText('chat.scanFailed'), scanning: false, scanResults: [] });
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
        // The scan is asked once the page knows the home layout (a question in flight first).
        await vi.advanceTimersByTimeAsync(0);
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

describe('review scan after the bar has reached 90', () => {
  it('holds the bar at 90 and resets it 300 ms after a failure', async () => {
    vi.spyOn(Math, 'random').mockReturnValue(1);
    let fail: () => void = () => {};
    fakeBridge({ scan_caches: () => new Promise((_, reject) => (fail = () => reject(new Error('no home')))) });
    vi.useFakeTimers();
    const run = s().handleRealScan();
    await vi.advanceTimersByTimeAsync(SCAN_PROGRESS_INTERVAL * 12);
    expect(s().scanProgress).toBe(90);
    fail();
    await vi.advanceTimersByTimeAsync(SCAN_COMPLETE_DELAY - 1);
    expect(s()).toMatchObject({ scanning: true, scanProgress: 90, operationError: pageText('chat.scanFailed') });
    await vi.advanceTimersByTimeAsync(1);
    await run;
    expect(s()).toMatchObject({ scanning: false, scanProgress: 0 });
  });
});

describe('moving the selected items', () => {
  it('confirms with the item names, moves them and reports the result', async () => {
    const bridge = fakeBridge({
      delete_items: () => [moved(chrome.path, 3 * 1024 ** 2), refused(pip.path, 'Protected')],
      get_disk_info: () => disk,
    });
    store.setState({ scanResults: [chrome, pip, logs], selectedPaths: new Set([chrome.path, pip.path]) });
    const run = s().handleRealDelete();
    await until(() => s().confirmation !== null);
    expect(s().confirmation).toBe(en('audit.confirmMove', { count: 2 }));
    expect(s().confirmationItems).toEqual([chrome, pip].map((r) => ({ path: r.path, size: r.size_bytes })));
    s().answerConfirmation(true);
    await run;
    expect(bridge.called('delete_items')[0]?.args).toEqual({ paths: [chrome.path, pip.path], lang: 'en' });
    expect(s()).toMatchObject({
      realResult: pageText('real.realResult', { count: 1, size: '3.0 MB' }),
      scanResults: [],
      moveRunning: false,
      cleaningPhase: 'done',
      operationError: pageText('audit.partialFailure', { count: 1 }),
    });
  });

  it('moves nothing when the confirmation is cancelled or nothing is selected', async () => {
    const bridge = fakeBridge({ delete_items: () => [] });
    await s().handleRealDelete();
    store.setState({ scanResults: [chrome], selectedPaths: new Set([chrome.path]) });
    const run = s().handleRealDelete();
    await until(() => s().confirmation !== null);
    s().answerConfirmation(false);
    await run;
    expect(bridge.called('delete_items')).toHaveLength(0);
    expect(s().selectedPaths.size).toBe(1);
  });
});

describe('orphans view', () => {
  const orphan = (app_name: string, size: number): OrphanedApp => ({
    app_name,
    paths: [`/h/Library/Application Support/${app_name}`, `/h/Library/Caches/${app_name}`],
    total_size: size,
  });
  const apps = [orphan('OldEditor', 5 * 1024 ** 2), orphan('GoneChat', 1024)];

  it('loads once however often its button is pressed, and again right after a move', async () => {
    const bridge = fakeBridge({
      scan_orphaned_data: () => apps,
      delete_items: ({ paths }) => (paths as string[]).map((p) => moved(p, 512)),
      get_disk_info: () => disk,
    });
    const first = s().showOrphans();
    await s().showOrphans();
    await first;
    await s().showOrphans();
    expect(bridge.called('scan_orphaned_data')).toHaveLength(1);
    expect(s()).toMatchObject({ realSubView: 'orphans', realOrphans: apps, scanning: false });
    expect(s().orphanSelectedApps.size).toBe(0);

    s().toggleOrphan('OldEditor');
    const run = s().handleDeleteOrphans(apps);
    await until(() => s().confirmation !== null);
    expect(s().confirmation).toBe(en('audit.confirmMove', { count: 2 }));
    expect(s().confirmationItems.map((i) => i.path)).toEqual(apps[0]!.paths);
    s().answerConfirmation(true);
    await run;
    expect(bridge.called('delete_items')[0]?.args.paths).toEqual(apps[0]?.paths);
    // The panel that asked shows the list again at once, loaded anew.
    expect(bridge.called('scan_orphaned_data')).toHaveLength(2);
    expect(s().realOrphans).toEqual(apps);
    expect(s().orphanSelectedApps.size).toBe(0);
    expect(s().chatMessages).toEqual([
      { type: 'delete-done', freed: 1024, count: 2 },
      {
        type: 'text',
        from: 'nokira',
        text: en('chat.orphanDeleteDone', { size: '1 KB' }),
        says: pageText('chat.orphanDeleteDone', { size: '1 KB' }),
        quickReplies: [{ key: 'qr.searchUnused' }, { key: 'qr.clean' }, { key: 'qr.thanks' }],
      },
    ]);
    await s().showOrphans();
    expect(bridge.called('scan_orphaned_data')).toHaveLength(2);
  });

  it('selects all and none with the select-all box', () => {
    s().toggleOrphan('GoneChat');
    s().toggleAllOrphans(apps);
    expect([...s().orphanSelectedApps]).toEqual(['OldEditor', 'GoneChat']);
    s().toggleAllOrphans(apps);
    expect(s().orphanSelectedApps.size).toBe(0);
  });

  it.each([
    ['orphans', 'scan_orphaned_data', () => s().showOrphans(), 'chat.errorOrphanGeneral'],
    ['usage', 'scan_app_usage', () => s().showUsage(), 'chat.usageFailed'],
  ] as const)('reports a failed %s load in the banner', async (_, command, press, key) => {
    fakeBridge({ [command]: () => { throw 'boom'; } });
    await press();
    expect(s()).toMatchObject({ operationError: pageText(key), scanning: false, realOrphans: null, realUsage: null });
  });

  it('is not opened while a scan or a move runs', async () => {
    const bridge = fakeBridge({ scan_orphaned_data: () => apps });
    store.setState({ moveRunning: true });
    await s().showOrphans();
    expect(s().realSubView).toBe('scan');
    expect(bridge.called('scan_orphaned_data')).toHaveLength(0);
  });
});

describe('applications view', () => {
  const app = (name: string): AppUsageInfo => ({
    name,
    path: `/Applications/${name}.app`,
    size_bytes: 1024,
    last_used: null,
    days_unused: null,
    bundle_id: null,
    description: null,
    safety: 'caution',
  });
  const apps = [app('Old'), app('Keep')];

  it('moves one application after confirmation and drops it from the list', async () => {
    let answer: () => void = () => {};
    const bridge = fakeBridge({
      scan_app_usage: () => apps,
      trash_app: () => new Promise((resolve) => (answer = () => resolve('/Applications/Old.app'))),
    });
    await s().showUsage();
    const run = s().handleTrashApp(apps[0] as AppUsageInfo);
    await until(() => s().confirmation !== null);
    expect(s().confirmation).toBe(en('usage.trashConfirm', { name: 'Old' }));
    s().answerConfirmation(true);
    await until(() => s().trashingApp !== null);
    expect(s().trashingApp).toBe('/Applications/Old.app');
    await s().handleTrashApp(apps[1] as AppUsageInfo);
    answer();
    await run;
    expect(bridge.called('trash_app')).toEqual([{ name: 'trash_app', args: { path: '/Applications/Old.app' } }]);
    expect(s().realUsage?.map((a) => a.name)).toEqual(['Keep']);
    expect(s().trashingApp).toBeNull();
  });

  it('keeps the application and reports a failed move', async () => {
    fakeBridge({ trash_app: () => { throw 'outside /Applications'; } });
    store.setState({ realUsage: apps });
    const run = s().handleTrashApp(apps[0] as AppUsageInfo);
    await until(() => s().confirmation !== null);
    s().answerConfirmation(true);
    await run;
    expect(s()).toMatchObject({ realUsage: apps, trashingApp: null, operationError: pageText('usage.trashFailed', undefined, ['outside /Applications']) });
  });
});

describe('leftovers search', () => {
  const remnant = (path: string) => ({ location: 'Caches', path, size_bytes: 2048, needs_sudo: false, description: 'Cache' });
  // The conversation's own lines keep their key, so that they follow a later change of language.
  const nokira = (key: MessageKey, params?: Params, replies?: string[]) => {
    const line = { type: 'text', from: 'nokira', text: en(key, params), says: pageText(key, params) };
    return replies ? { ...line, quickReplies: replies.map((k) => ({ key: k })) } : line;
  };

  it.each([
    [
      'found',
      () => ({ app_name: 'Slack', bundle_id: null, remnants: [remnant('/h/Library/Caches/Slack')], total_size: 2048, sudo_commands: [] }),
      (result: unknown) => [nokira('chat.appFound', { name: 'Slack', size: '2 KB' }), { type: 'app-remnants', result }],
    ],
    [
      'nothing',
      () => ({ app_name: 'Slack', bundle_id: null, remnants: [], total_size: 0, sudo_commands: [] }),
      () => [nokira('chat.appNotFound', { name: 'Slack' }, ['qr.searchOther', 'qr.searchOrphans', 'qr.thanks'])],
    ],
    ['a failure', () => { throw 'boom'; }, () => [nokira('chat.errorAppScanGeneral')]],
  ])('reports %s in the conversation', async (_, answer, expected) => {
    let result: unknown;
    const bridge = fakeBridge({ scan_app_remnants: () => (result = answer()) });
    store.setState({ appSelectedPaths: new Set(['/old']) });
    const run = s().triggerAppScan('Slack');
    expect(s().isTyping).toBe(true);
    await run;
    expect(bridge.called('scan_app_remnants')[0]?.args).toEqual({ query: 'Slack', lang: 'en' });
    expect(s().chatMessages).toEqual([nokira('chat.appScanWait', { name: 'Slack' }), ...expected(result)]);
    expect(s().isTyping).toBe(false);
    if (_ === 'found') expect(s().appSelectedPaths.size).toBe(0);
  });
});

describe('leftovers asked from the applications view', () => {
  const app = { name: 'Slack', path: '/Applications/Slack.app', size_bytes: 1, last_used: null, days_unused: null, bundle_id: null, description: '', safety: 'safe' };
  const found = { app_name: 'Slack', bundle_id: null, remnants: [], total_size: 0, sudo_commands: [] };

  it.each([
    ['found', () => found, { state: 'found', result: found }],
    ['failed', () => { throw 'boom'; }, { state: 'failed', result: null }],
  ] as const)('answers under the row (%s), not in the conversation, and a move drops the answer', async (_, answer, shown) => {
    fakeBridge({ scan_app_remnants: answer });
    const run = s().findAppLeftovers(app as AppUsageInfo);
    expect(s().appLeftovers).toEqual({ path: app.path, state: 'searching', result: null });
    await run;
    expect(s().appLeftovers).toEqual({ path: app.path, ...shown });
    expect(s().chatMessages).toEqual([]);
    s().forgetMeasured();
    expect(s().appLeftovers).toBeNull();
  });
});

describe('home layout', () => {
  it.each([
    ['macos', undefined, false],
    ['macos', '1', true],
    ['xdg', undefined, true],
  ] as const)('on %s with the access agreement %s the scan includes the extra places: %s', async (layout, agreed, included) => {
    const bridge = fakeBridge({ get_platform_info: () => ({ home_layout: layout }), scan_caches: () => [], get_storage_breakdown: () => breakdown });
    store = freshPage(agreed ? { folderAccessPrepared: agreed } : {});
    await s().loadPlatformInfo();
    await s().loadPlatformInfo();
    expect(s().homeLayout).toBe(layout);
    expect(bridge.called('get_platform_info')).toHaveLength(1);
    vi.useFakeTimers();
    const run = s().handleRealScan();
    await vi.advanceTimersByTimeAsync(SCAN_COMPLETE_DELAY);
    await run;
    expect(bridge.called('scan_caches')[0]?.args.includeUserFiles).toBe(included);
  });
});
