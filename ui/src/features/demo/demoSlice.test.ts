import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { invoke, setDemoTransport, setNativeTransport } from '../../bridge';
import { fakeBridge } from '../../test/fakeBridge';
import { en, freshPage, shown } from '../../test/fixtures';
import { isReviewOnly } from '../../lib/reviewOnly';

let store = freshPage();
const s = () => store.getState();

beforeEach(() => {
  store = freshPage();
});

afterEach(() => {
  vi.useRealTimers();
  setDemoTransport(null);
  setNativeTransport(null);
});

/** Presses the version line once after each pause (in ms). */
function tap(pauses: number[]) {
  for (const pause of pauses) {
    vi.advanceTimersByTime(pause);
    s().handleVersionTap();
  }
}

describe('unlocking demo mode from the version line', () => {
  it.each([
    ['seven quick presses unlock', [0, 100, 100, 100, 100, 100, 100], true],
    ['each within 2 s of the previous one unlock', [0, 1999, 1999, 1999, 1999, 1999, 1999], true],
    ['six quick presses and a seventh 2.5 s later do not', [0, 100, 100, 100, 100, 100, 2500], false],
    ['six presses do not', [0, 100, 100, 100, 100, 100], false],
  ])('%s', (_, pauses, unlocked) => {
    vi.useFakeTimers();
    tap(pauses);
    expect(s().demoUnlocked).toBe(unlocked);
    expect(localStorage.getItem('demoUnlocked')).toBe(unlocked ? 'true' : null);
  });

  it('counts afresh after unlocking, and the count after a pause starts from one', () => {
    vi.useFakeTimers();
    tap([0, 0, 0, 0, 0, 0, 2500, 0, 0, 0, 0, 0, 0]);
    expect(s().demoUnlocked).toBe(true);
    tap([0, 0, 0, 0, 0, 0]);
    expect(s().demoUnlocked).toBe(true);
  });

  it('locking while demo mode is on switches it off and brings the stored name and data back', () => {
    vi.useFakeTimers();
    store = freshPage({ onboarded: '1', userName: 'Mina', demoUnlocked: 'true' });
    s().toggleDemoMode(true);
    expect(s()).toMatchObject({ demoMode: true, userName: 'Aki' });
    tap([0, 0, 0, 0, 0, 0, 0]);
    expect(s()).toMatchObject({ demoUnlocked: false, demoMode: false, userName: 'Mina', onboardStep: 3, diskInfo: null });
    expect(s().chatMessages).toEqual([]);
    expect(localStorage.getItem('demoUnlocked')).toBeNull();
    expect(localStorage.getItem('demoMode')).toBe('false');
  });
});

describe('demo mode', () => {
  it('fills every tab with the sample and answers page commands from it, never natively', async () => {
    const bridge = fakeBridge({ get_disk_info: () => ({ total_bytes: 1, free_bytes: 1, used_bytes: 0 }) });
    s().toggleDemoMode(true, 'orphans');
    const state = s();
    expect(state).toMatchObject({ demoMode: true, demoScenario: 'orphans', onboardStep: 3, userName: 'Aki' });
    expect(localStorage.getItem('demoScenario')).toBe('orphans');
    expect(state.diskInfo?.total_bytes).toBe(245_107_195_904);
    expect(state.scanResults).toHaveLength(7);
    // Every safe item but never a review-only one is picked.
    const picked = state.scanResults.filter((item) => state.selectedPaths.has(item.path));
    expect(picked).toHaveLength(5);
    expect(picked.some((item) => isReviewOnly(item))).toBe(false);
    expect(state.chatMessages.at(-1)).toMatchObject({ type: 'orphaned-apps' });
    await expect(invoke('get_auth_state')).rejects.toThrow('Demo does not support command: get_auth_state');
    expect(bridge.calls).toEqual([]);
  });

  it('switching off clears the sample and asks the real disk again; without onboarding it opens onboarding', async () => {
    const bridge = fakeBridge({ get_disk_info: () => ({ total_bytes: 10, free_bytes: 4, used_bytes: 6 }) });
    store = freshPage({ onboardProgress: '2' });
    s().toggleDemoMode(true);
    s().toggleDemoMode(false);
    expect(s()).toMatchObject({ demoMode: false, onboardStep: 2, userName: '', scanResults: [], realOrphans: null });
    expect(s().selectedPaths.size).toBe(0);
    expect(bridge.called('get_disk_info')).toHaveLength(0);
    store = freshPage({ onboarded: '1' });
    s().toggleDemoMode(true);
    s().toggleDemoMode(false);
    await vi.waitFor(() => expect(s().diskInfo?.total_bytes).toBe(10));
  });

  it.each([
    ['scan', ['text', 'disk-info', 'scan-results', 'text']],
    ['after', ['text', 'disk-info', 'scan-results', 'text', 'text', 'text', 'text', 'delete-done', 'text']],
    ['orphans', ['text', 'disk-info', 'scan-results', 'text', 'text', 'text', 'orphaned-apps']],
  ] as const)('the %s scenario is its scripted conversation, in the page language', (scenario, kinds) => {
    s().toggleDemoMode(true);
    s().chooseDemoScenario(scenario);
    const messages = s().chatMessages;
    expect(messages.map((m) => m.type)).toEqual(kinds);
    expect(messages[0]).toMatchObject({ from: 'nokira', text: expect.stringContaining('Welcome back, Aki') });
    expect(messages[3]).toMatchObject({ text: en('chat.scanAsk'), quickReplies: [{ key: 'qr.deleteAll' }, { key: 'qr.safeOnly' }, { key: 'qr.selectManual' }] });
    s().setLanguage('ja');
    s().chooseDemoScenario(scenario);
    expect(s().chatMessages[0]).toMatchObject({ text: expect.stringContaining('Akiさん、おかえり') });
  });

  it('a scenario chosen while demo mode is off is only stored', () => {
    s().chooseDemoScenario('after');
    expect(s()).toMatchObject({ demoMode: false, demoScenario: 'after', chatMessages: [] });
    expect(freshPageKeeping().getState().demoScenario).toBe('after');
  });

  it('a quick cleanup shows its result but leaves the last-clean record alone', async () => {
    vi.useFakeTimers();
    store = freshPage({ onboarded: '1', lastQuickClean: JSON.stringify({ date: '2026-01-01', count: 1, freed: 5 }) });
    s().toggleDemoMode(true);
    const run = s().runQuickClean();
    await vi.advanceTimersByTimeAsync(1500);
    expect(s().confirmation).not.toBeNull();
    s().answerConfirmation(true);
    await vi.advanceTimersByTimeAsync(1000);
    await run;
    expect(s().cleaningPhase).toBe('done');
    expect(shown(s().quickResult)).toContain('5 items');
    expect(s().quickMoved).toEqual([]);
    expect(localStorage.getItem('lastQuickClean')).toBe(JSON.stringify({ date: '2026-01-01', count: 1, freed: 5 }));
  });

  it('at load with demo mode stored as on, answers from the sample before anything is asked', async () => {
    const bridge = fakeBridge({ get_platform_info: () => ({ home_layout: 'xdg' }) });
    store = freshPage({ demoMode: 'true', demoScenario: 'after' });
    s().resumeDemo();
    expect(s().chatMessages.at(-1)).toMatchObject({ quickReplies: [{ key: 'qr.moreSearch' }, { key: 'qr.searchOrphans' }, { key: 'qr.thanks' }] });
    // The sample's paths follow the home layout once the native side has told it.
    await vi.waitFor(() => expect(s().scanResults[0]?.path.startsWith('/home/sample/')).toBe(true));
    expect(bridge.calls.map((c) => c.name)).toEqual(['get_platform_info']);
  });

  it('the assistant toggle is stored', () => {
    s().toggleDemoRealLLM();
    expect(localStorage.getItem('demoRealLLM')).toBe('true');
    expect(freshPageKeeping().getState().demoRealLLM).toBe(true);
  });
});

/** A new store over the current storage, as after a reload. */
function freshPageKeeping() {
  const kept = { ...localStorage };
  return freshPage(kept as Record<string, string>);
}
