import { afterEach, beforeEach, describe, expect, it } from 'vitest';
import { setNativeTransport } from '../bridge';
import { fakeBridge } from '../test/fakeBridge';
import { chrome, disk, freshPage, until } from '../test/fixtures';

let store = freshPage();
const s = () => store.getState();

beforeEach(() => {
  store = freshPage();
});

afterEach(() => setNativeTransport(null));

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
