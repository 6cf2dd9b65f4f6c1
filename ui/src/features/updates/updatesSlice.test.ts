import { afterEach, beforeEach, describe, expect, it } from 'vitest';
import { setNativeTransport } from '../../bridge';
import { fakeBridge } from '../../test/fakeBridge';
import { freshPage } from '../../test/fixtures';

let store = freshPage();
const s = () => store.getState();
const offer = { version: '1.4.0', currentVersion: '1.3.1', date: null, body: 'Fixes' };

beforeEach(() => {
  store = freshPage();
});

afterEach(() => setNativeTransport(null));

/** A shell that offers `update` and streams `events` as progress while installing. */
function shellWith(update: unknown, events: unknown[], install: () => unknown = () => null) {
  const bridge = fakeBridge({
    'shell:update_check': () => update,
    'shell:update_install': () => {
      for (const event of events) bridge.emit('update-progress', event);
      return install();
    },
    'shell:restart': () => null,
  });
  return bridge;
}

describe('updates', () => {
  it('installs nothing until the shell has offered an update', async () => {
    const bridge = shellWith(null, []);
    await s().checkForUpdate();
    expect(s().updateAvailable).toBeNull();
    await s().handleUpdate();
    store.setState({ updateAvailable: { version: '9', body: null } });
    await s().handleUpdate();
    expect(bridge.called('shell:update_install')).toHaveLength(0);
  });

  it('a failed check at start-up is only logged; the same failure on request is shown', async () => {
    fakeBridge({
      'shell:update_check': () => {
        throw 'the update check failed: cannot reach the update site: Connection refused';
      },
    });
    await s().checkForUpdate();
    expect(s()).toMatchObject({ updateCheck: 'idle', updateAvailable: null });
    await s().checkForUpdateNow();
    expect(s().updateCheck).toBe('unreachable');
  });

  it('shows the download in percent, then installs and restarts', async () => {
    const bridge = shellWith(offer, [
      { event: 'Started', data: { contentLength: 400 } },
      { event: 'Progress', data: { chunkLength: 100 } },
      { event: 'Progress', data: { chunkLength: 300 } },
      { event: 'Finished', data: null },
    ]);
    await s().checkForUpdate();
    expect(s().updateAvailable).toEqual({ version: '1.4.0', body: 'Fixes' });
    const seen: (number | null)[] = [];
    store.subscribe((state) => seen.push(state.updateProgress));
    await s().handleUpdate();
    expect([...new Set(seen)]).toEqual([0, 25, 100]);
    expect(s()).toMatchObject({ updateInstalling: true, updateError: false });
    expect(bridge.called('shell:restart')).toHaveLength(1);
    expect(bridge.subscribed('update-progress')).toBe(0);
  });

  it('stays at 0% when the length is unknown', async () => {
    shellWith(offer, [{ event: 'Started', data: { contentLength: null } }, { event: 'Progress', data: { chunkLength: 9 } }]);
    await s().checkForUpdate();
    await s().handleUpdate();
    expect(s().updateProgress).toBe(0);
  });

  it('a failed install shows the failure, clears the progress and restarts nothing', async () => {
    const bridge = shellWith(offer, [{ event: 'Finished' }], () => {
      throw 'signature mismatch';
    });
    await s().checkForUpdate();
    await s().handleUpdate();
    expect(s()).toMatchObject({ updateError: true, updateProgress: null, updateInstalling: false });
    expect(bridge.called('shell:restart')).toHaveLength(0);
  });
});
