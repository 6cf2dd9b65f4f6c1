import { fireEvent, render, screen } from '@testing-library/react';
import { describe, expect, it } from 'vitest';
import { usePage } from '../../store';
import { fakeBridge } from '../../test/fakeBridge';
import { en } from '../../test/fixtures';
import { freshPageForEachTest } from '../../test/page';
import { UpdateBanner } from './UpdateBanner';

freshPageForEachTest();

describe('update banner', () => {
  it('keeps the bar at 0% while a download without a length runs, and brings the button back after a failure', async () => {
    let finish: (failure: string) => void = () => undefined;
    const bridge = fakeBridge({
      'shell:update_check': () => ({ version: '1.4.0', currentVersion: '1.3.0', date: null, body: null }),
      'shell:update_install': () => {
        bridge.emit('update-progress', { event: 'Started', data: { contentLength: null } });
        bridge.emit('update-progress', { event: 'Progress', data: { chunkLength: 4096 } });
        return new Promise((_, reject) => (finish = reject));
      },
    });
    await usePage.getState().checkForUpdate();
    render(<UpdateBanner />);
    fireEvent.click(screen.getByRole('button', { name: en('update.button') }));
    await screen.findByText(en('update.downloading', { progress: 0 }));
    expect(screen.getByRole('progressbar').getAttribute('aria-valuenow')).toBe('0');
    finish('network down');
    expect((await screen.findByRole('alert')).textContent).toBe(en('update.failed'));
    expect(screen.getByRole('button', { name: en('update.button') })).toBeTruthy();
  });
});
