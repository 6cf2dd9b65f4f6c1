import { fireEvent, render, screen, within } from '@testing-library/react';
import { describe, expect, it } from 'vitest';
import { fakeBridge } from '../../test/fakeBridge';
import { en, until } from '../../test/fixtures';
import { freshPageForEachTest } from '../../test/page';
import { DeletionHistory } from './DeletionHistory';

freshPageForEachTest();

describe('deletion history', () => {
  it('offers a put-back while the Trash holds the item, and marks one already put back', async () => {
    const inTrash = new Set(['/h/.cache/pip']);
    const restored: string[] = [];
    const bridge = fakeBridge({
      get_deletion_log: () => [
        { timestamp: '2026-12-01 10:00:00', path: '/h/.cache/pip', category: 'Developer Tools', size_bytes: 2048, success: true },
        { timestamp: '2026-12-01 10:00:00', path: '/h/.cache/yarn', category: 'Developer Tools', size_bytes: 1024, success: true },
        { timestamp: '2026-12-01 10:00:00', path: '/h/.cache/gone', category: 'Cache', size_bytes: 0, success: false },
      ],
      trash_status: ({ paths }) => (paths as string[]).map((path) => ({ path, in_trash: inTrash.has(path) })),
      get_restore_log: () => [
        { timestamp: '2026-12-02 09:00:00', path: '/h/.cache/yarn', success: true, error: null },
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
    const row = (path: string) => screen.getByTitle(path).closest('li') as HTMLElement;
    expect(within(row('/h/.cache/yarn')).getByText(en('putback.done'))).toBeTruthy();
    expect(within(row('/h/.cache/gone')).queryByRole('button')).toBeNull();
    // Only moved items are asked about, each once.
    expect((bridge.called('trash_status')[0]?.args.paths as string[]).sort()).toEqual(['/h/.cache/pip', '/h/.cache/yarn']);

    fireEvent.click(button);
    await until(() => bridge.called('restore_items').length === 1);
    expect(bridge.called('restore_items')[0]?.args).toEqual({ paths: ['/h/.cache/pip'] });
    await until(() => within(row('/h/.cache/pip')).queryByText(en('putback.done')) !== null);
    expect(screen.queryByRole('button', { name: `${en('putback.button')}: /h/.cache/pip` })).toBeNull();
  });
});
