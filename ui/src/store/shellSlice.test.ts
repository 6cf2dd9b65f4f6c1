import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { setNativeTransport } from '../bridge';
import { fakeBridge } from '../test/fakeBridge';
import { chrome, disk, en, freshPage, until } from '../test/fixtures';
import { translate } from '../i18n';

let store = freshPage();
const s = () => store.getState();

beforeEach(() => {
  store = freshPage();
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

  it('is held by each store: a fresh store has no dialog to answer', async () => {
    const pending = s().askConfirmation('one');
    const other = freshPage();
    other.getState().answerConfirmation(true);
    expect(s().confirmation).toBe('one');
    s().answerConfirmation(false);
    await expect(pending).resolves.toBe(false);
  });
});

describe('runCleaning', () => {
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

describe('onboarding', () => {
  it('finishing onboarding stores it, opens the review tab and starts its scan', async () => {
    const bridge = fakeBridge({ scan_caches: () => [chrome], get_storage_breakdown: () => ({ total_bytes: 1, free_bytes: 1, categories: [] }) });
    store = freshPage({ onboardProgress: '2' });
    s().finishOnboarding();
    expect(localStorage.getItem('onboarded')).toBe('1');
    expect(localStorage.getItem('onboardProgress')).toBeNull();
    expect(s()).toMatchObject({ onboardStep: 3, tab: 'real' });
    await until(() => !s().scanning);
    expect(bridge.called('scan_caches')).toHaveLength(1);
    expect([...s().selectedPaths]).toEqual([chrome.path]);
  });

  it.each([' ', ''])('keeps the name step when the name is blank (%j)', (name) => {
    s().submitName(name);
    expect(s().onboardStep).toBe(0);
    expect(localStorage.getItem('userName')).toBeNull();
  });

  it('stores a trimmed name and moves on to the access step', () => {
    s().submitName('  Aki ');
    expect(s()).toMatchObject({ userName: 'Aki', onboardStep: 2 });
    expect(localStorage.getItem('onboardProgress')).toBe('2');
  });
});

describe('greeting', () => {
  const greeting = () => s().chatMessages.map((m) => (m.type === 'text' ? m.text : m.type));

  it('greets once per language, by the stored name, after onboarding only', () => {
    s().greet();
    expect(greeting()).toEqual([]);
    store = freshPage({ onboarded: '1', userName: 'Aki' });
    s().greet();
    expect(greeting()).toEqual([en('chat.greetingWithName', { name: 'Aki' })]);
    store.setState({ chatMessages: [] });
    s().greet();
    expect(greeting()).toEqual([]);
    s().setLanguage('ja');
    s().greet();
    expect(greeting()).toEqual([translate('ja', 'chat.greetingWithName', { name: 'Aki' })]);
  });

  it('greets without a name, and never in demo mode', () => {
    store = freshPage({ onboarded: '1' });
    s().greet();
    expect(s().chatMessages[0]).toMatchObject({ from: 'nokira', text: en('chat.greetingNoName') });
    store = freshPage({ onboarded: '1', demoMode: 'true' });
    s().greet();
    expect(s().chatMessages).toEqual([]);
  });
});

describe('startup queries', () => {
  it('records the disk, the version and an offered update; a failed query leaves its field as it was', async () => {
    fakeBridge({
      get_disk_info: () => disk,
      'shell:version': () => '1.4.0',
      'shell:update_check': () => { throw 'offline'; },
    });
    await s().startupQueries();
    expect(s()).toMatchObject({ diskInfo: disk, appVersion: '1.4.0', updateAvailable: null });
    expect(s().storageHistory).toHaveLength(1);
  });
});
