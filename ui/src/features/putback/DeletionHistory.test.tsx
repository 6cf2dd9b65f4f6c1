import { fireEvent, render, screen, within } from '@testing-library/react';
import { describe, expect, it } from 'vitest';
import { fakeBridge } from '../../test/fakeBridge';
import { en, until } from '../../test/fixtures';
import { freshPageForEachTest } from '../../test/page';
import { DeletionHistory } from './DeletionHistory';

freshPageForEachTest();

const OCCUPIED = '元の場所にもう別の項目があるけん戻せません / Something already exists at the original path';

describe('deletion history', () => {
  it('shows each row with its path, its category in the page language and where the item is now', async () => {
    const inTrash = new Set(['/h/.cache/pip', '/h/.cache/npm']);
    const restored: string[] = [];
    const bridge = fakeBridge({
      get_deletion_log: () => [
        { timestamp: '2026-12-01 10:00:00', path: '/h/.cache/pip', category: 'プログラム関連', size_bytes: 2048, success: true },
        { timestamp: '2026-12-01 10:00:00', path: '/h/.cache/yarn', category: 'Developer Tools', size_bytes: 1024, success: true },
        { timestamp: '2026-12-01 10:00:00', path: '/h/.cache/npm', category: '캐시', size_bytes: 1024, success: true },
        { timestamp: '2026-12-01 10:00:00', path: '/h/.cache/old', category: 'Cache', size_bytes: 1024, success: true },
        { timestamp: '2026-12-01 10:00:00', path: '/h/.cache/gone', category: 'Cache', size_bytes: 0, success: false },
      ],
      trash_status: ({ paths }) => (paths as string[]).map((path) => ({ path, in_trash: inTrash.has(path) })),
      get_restore_log: () => [
        { timestamp: '2026-12-02 09:00:00', path: '/h/.cache/yarn', success: true, error: null },
        { timestamp: '2026-12-02 09:00:00', path: '/h/.cache/npm', success: false, error: OCCUPIED },
        ...restored.map((path) => ({ timestamp: '2026-12-03 09:00:00', path, success: true, error: null })),
      ],
      restore_items: ({ paths }) =>
        (paths as string[]).map((path) => {
          inTrash.delete(path);
          restored.push(path);
          return { path, success: true, error: null };
        }),
    });
    render(<DeletionHistory />);
    fireEvent.click(screen.getByRole('button', { name: en('settings.deletionLogOpen') }));
    const button = await screen.findByRole('button', { name: `${en('putback.button')}: /h/.cache/pip` });
    const row = (path: string) => screen.getByText(path).closest('li') as HTMLElement;
    const status = (path: string) => within(row(path)).getByTestId('log-status').textContent;
    await until(() => status('/h/.cache/pip') === en('history.inTrash'));
    expect([
      status('/h/.cache/yarn'),
      status('/h/.cache/npm'),
      status('/h/.cache/old'),
      status('/h/.cache/gone'),
    ]).toEqual([en('history.putBack'), en('history.putBackFailed'), en('history.gone'), en('history.failed')]);
    expect(within(row('/h/.cache/pip')).getByText('Developer Tools')).toBeTruthy();
    expect(within(row('/h/.cache/npm')).getByText('Cache')).toBeTruthy();
    expect(within(row('/h/.cache/npm')).getByText(en('native.occupied'))).toBeTruthy();
    expect(within(row('/h/.cache/npm')).getByRole('button', { name: `${en('putback.button')}: /h/.cache/npm` })).toBeTruthy();
    expect(within(row('/h/.cache/old')).queryByRole('button')).toBeNull();
    expect(within(row('/h/.cache/gone')).queryByRole('button')).toBeNull();
    // Only moved items are asked about, each once.
    expect((bridge.called('trash_status')[0]?.args.paths as string[]).sort()).toEqual([
      '/h/.cache/npm',
      '/h/.cache/old',
      '/h/.cache/pip',
      '/h/.cache/yarn',
    ]);

    fireEvent.click(button);
    await until(() => bridge.called('restore_items').length === 1);
    expect(bridge.called('restore_items')[0]?.args).toEqual({ paths: ['/h/.cache/pip'] });
    await until(() => status('/h/.cache/pip') === en('history.putBack'));
    expect(screen.queryByRole('button', { name: `${en('putback.button')}: /h/.cache/pip` })).toBeNull();
  });
});
