import { fireEvent, render, screen, within } from '@testing-library/react';
import { describe, expect, it } from 'vitest';
import { usePage } from '../../store';
import { fakeBridge } from '../../test/fakeBridge';
import { en } from '../../test/fixtures';
import { freshPageForEachTest } from '../../test/page';
import { UpdatesGroup } from './UpdatesGroup';

freshPageForEachTest();

const offer = { version: '1.4.0', currentVersion: '1.3.0', date: null, body: null };
const group = () => within(screen.getByRole('region', { name: en('update.title') }));
const checkNow = () => fireEvent.click(group().getByRole('button', { name: en('update.checkNow') }));

describe('updates group', () => {
  it.each([
    ['no newer version', () => null, en('update.upToDate', { version: '1.3.0' }), null, false],
    ['a newer version', () => offer, `🎉 ${en('update.available')} ${en('update.version', { version: '1.4.0' })}`, null, true],
    [
      'an update site that cannot be reached (offline)',
      () => {
        throw 'the update check failed: cannot reach the update site: Could not connect to server';
      },
      '',
      en('update.checkUnreachable'),
      false,
    ],
    [
      'an answer that cannot be read',
      () => {
        throw 'the update check failed: the update site answered 500 Internal Server Error';
      },
      '',
      en('update.checkFailed'),
      false,
    ],
  ])('check now with %s', async (_, answer, status, alert, installable) => {
    let finish: () => void = () => undefined;
    const asked = new Promise<void>((resolve) => (finish = resolve));
    const bridge = fakeBridge({ 'shell:update_check': async () => (await asked, answer()) });
    render(<UpdatesGroup />);
    expect(group().getByRole('status').textContent).toBe('');
    checkNow();
    await group().findByText(en('update.checking'));
    // A second press while the check runs asks nothing more.
    checkNow();
    finish();
    await screen.findByText((_, node) => node?.id === 'update-result' && node.textContent === status);
    if (alert) expect(group().getByRole('alert').textContent).toBe(alert);
    else expect(group().queryByRole('alert')).toBeNull();
    expect(!!group().queryByRole('button', { name: en('update.button') })).toBe(installable);
    expect(bridge.called('shell:update_check')).toHaveLength(1);
  });

  it('an error after "up to date" replaces it, and the next check clears the error', async () => {
    let answer: () => unknown = () => null;
    fakeBridge({ 'shell:update_check': () => answer() });
    render(<UpdatesGroup />);
    checkNow();
    await group().findByText(en('update.upToDate', { version: '1.3.0' }));
    answer = () => {
      throw 'the update check failed: cannot reach the update site: Connection refused';
    };
    checkNow();
    await group().findByRole('alert');
    expect(group().queryByText(en('update.upToDate', { version: '1.3.0' }))).toBeNull();
    answer = () => offer;
    checkNow();
    await group().findByRole('button', { name: en('update.button') });
    expect(group().queryByRole('alert')).toBeNull();
  });

  it('keeps the bar at 0% while a download without a length runs, and brings the button back after a failure', async () => {
    let fail: (failure: string) => void = () => undefined;
    const bridge = fakeBridge({
      'shell:update_check': () => offer,
      'shell:update_install': () => {
        bridge.emit('update-progress', { event: 'Started', data: { contentLength: null } });
        bridge.emit('update-progress', { event: 'Progress', data: { chunkLength: 4096 } });
        return new Promise((_, reject) => (fail = reject));
      },
    });
    // Found by the check at start-up: offered without asking.
    await usePage.getState().checkForUpdate();
    render(<UpdatesGroup />);
    fireEvent.click(group().getByRole('button', { name: en('update.button') }));
    await group().findByText(en('update.downloading', { progress: 0 }));
    expect(group().getByRole('progressbar').getAttribute('aria-valuenow')).toBe('0');
    fail('network down');
    expect((await group().findByRole('alert')).textContent).toBe(en('update.failed'));
    expect(group().getByRole('button', { name: en('update.button') })).toBeTruthy();
  });
});
