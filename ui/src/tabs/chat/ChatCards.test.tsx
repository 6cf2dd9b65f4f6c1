import { act, render, screen } from '@testing-library/react';
import { describe, expect, it, vi } from 'vitest';
import { usePage } from '../../store';
import { fakeBridge } from '../../test/fakeBridge';
import { freshPageForEachTest } from '../../test/page';
import type { AppRemnant, AppScanResult } from '../../types';
import { diskShares, RemnantsCard } from './ChatCards';

describe('the disk bar of the chat', () => {
  it.each([
    // total, used, cleanable -> used part, cleanable part (whole percent)
    [1000, 600, 100, 50, 10],
    [1000, 600, 0, 60, 0],
    [1000, 1200, 0, 100, 0], // a used figure above the total is capped
    [1000, 300, 900, 0, 30], // the cleanable part never exceeds what is used
    [0, 0, 10, 0, 0],
  ])('total %s, used %s, cleanable %s -> %s%% + %s%%', (total, used, cleanable, usedPart, cleanPart) => {
    expect(diskShares({ total_bytes: total, used_bytes: used, free_bytes: total - used }, cleanable)).toEqual({
      used: usedPart,
      cleanable: cleanPart,
    });
  });
});

describe('the leftovers card', () => {
  freshPageForEachTest({ onboarded: '1' });

  const row = (location: string, path: string, needs_sudo: boolean): AppRemnant => ({
    location,
    path,
    size_bytes: 4096,
    needs_sudo,
    description: path.slice(path.lastIndexOf('/') + 1),
  });
  const chromium: AppScanResult = {
    app_name: 'chromium',
    bundle_id: 'chromium',
    remnants: [
      row('System Package (sudo required)', '/usr/share/applications/chromium.desktop', true),
      row('Preferences (app still installed)', '/home/aki/.config/chromium', true),
      row('Cache', '/home/aki/.cache/chromium', false),
      row('Applications', '/home/aki/.local/share/applications/chromium.desktop', true),
    ],
    total_size: 4 * 4096,
    sudo_commands: ['sudo apt remove -- chromium'],
  };
  const badges = (container: HTMLElement) =>
    [...container.querySelectorAll('.remnant-row')].map((r) => r.querySelector('.sudo-badge')?.textContent ?? 'checkbox');

  it('on a Linux home: the desktop entry id, Admin only outside the home, only the cache to tick', async () => {
    act(() => usePage.setState({ homeLayout: 'xdg', homePath: '/home/aki' }));
    const bridge = fakeBridge({ delete_items: ({ paths }) => (paths as string[]).map((path) => ({ path, success: true, size_bytes: 4096, error: null })) });
    const { container } = render(<RemnantsCard result={chromium} />);
    expect(container.querySelector('.bundle-id')?.textContent).toBe('Desktop entry ID: chromium');
    expect(badges(container)).toEqual(['Admin', 'Listed', 'checkbox', 'Listed']);
    expect(screen.getAllByRole('checkbox')).toHaveLength(1);

    // Whatever the selection holds, only rows that can be ticked are sent.
    for (const r of chromium.remnants) act(() => usePage.getState().toggleAppRemnant(r.path));
    const moving = usePage.getState().handleDeleteAppRemnants(chromium);
    await vi.waitFor(() => expect(usePage.getState().confirmation).not.toBeNull());
    act(() => usePage.getState().answerConfirmation(true));
    await moving;
    expect(bridge.called('delete_items').map((c) => c.args.paths)).toEqual([['/home/aki/.cache/chromium']]);
  });

  it('on a Mac home keeps its words: Bundle ID and Admin for the system places', () => {
    act(() => usePage.setState({ homeLayout: 'macos', homePath: '/Users/aki' }));
    const zoom: AppScanResult = {
      app_name: 'Zoom',
      bundle_id: 'us.zoom.xos',
      remnants: [row('Cache', '/Users/aki/Library/Caches/us.zoom.xos', false), row('System Daemons (sudo required)', '/Library/LaunchDaemons/us.zoom.plist', true)],
      total_size: 8192,
      sudo_commands: [],
    };
    const { container } = render(<RemnantsCard result={zoom} />);
    expect(container.querySelector('.bundle-id')?.textContent).toBe('Bundle ID: us.zoom.xos');
    expect(badges(container)).toEqual(['checkbox', 'Admin']);
  });
});
