import { act, fireEvent, render, screen, within } from '@testing-library/react';
import { describe, expect, it } from 'vitest';
import { translate } from '../../i18n';
import { usePage } from '../../store';
import { fakeBridge } from '../../test/fakeBridge';
import { en, until } from '../../test/fixtures';
import { freshPageForEachTest } from '../../test/page';
import type { SpaceNode, SpaceScan } from '../../types';
import { ReviewTab } from './ReviewTab';

const GB = 1024 ** 3;
const node = (path: string, size: number, kind: SpaceNode['kind'] = 'folder', children?: SpaceNode[]): SpaceNode => ({
  name: path.slice(path.lastIndexOf('/') + 1),
  path,
  kind,
  size_bytes: size,
  ...(children ? { children } : {}),
});
const MAP: SpaceScan = {
  path: '/home/u',
  depth: 2,
  size_bytes: 10 * GB,
  tree: node('/home/u', 10 * GB, 'folder', [
    node('/home/u/Videos', 6 * GB, 'folder', [node('/home/u/Videos/trip.mkv', 5 * GB, 'file'), node('/home/u/Videos/old', GB), node('/home/u/Videos/none', 4096, 'folder', [])]),
    node('/home/u/src', 3 * GB),
    node('/home/u/disk.iso', GB, 'file'),
  ]),
  largest_files: [{ path: '/home/u/Videos/trip.mkv', size_bytes: 5 * GB, accessed: 1_700_000_000, modified: 1_690_000_000 }],
  unreadable: 2,
};
const SRC: SpaceScan = { ...MAP, path: '/home/u/src', tree: node('/home/u/src', 3 * GB, 'folder', [node('/home/u/src/app', 3 * GB)]) };
const SYSTEM = [{ kind: 'apt_archives', path: '/var/cache/apt/archives', size_bytes: 2 * GB, command: 'sudo apt-get clean', description: 'Downloaded packages' }];

const segment = (name: RegExp) => screen.getByRole('button', { name });
const trailText = () => within(screen.getByRole('navigation', { name: en('space.path') })).getAllByRole('listitem').map((li) => li.textContent);

function renderSpace(handlers: Record<string, (args: Record<string, unknown>) => unknown> = {}) {
  const bridge = fakeBridge({
    get_platform_info: () => ({ home_layout: 'xdg', home: '/home/u' }),
    scan_space: ({ path }) => (path === '/home/u/src' ? SRC : MAP),
    scan_system_space: () => SYSTEM,
    ...handlers,
  });
  render(<ReviewTab />);
  return bridge;
}

freshPageForEachTest();

describe('the space view', () => {
  it('draws the home folder with a segment per entry, the same tree as a list, and what was left out', async () => {
    renderSpace();
    fireEvent.click(screen.getByRole('button', { name: en('real.space') }));
    const map = await screen.findByRole('group', { name: en('space.mapLabel', { name: 'u', size: '10.0 GB' }) });
    expect(within(map).getAllByRole('button').map((b) => b.getAttribute('aria-label'))).toEqual([
      en('space.segment', { name: 'Videos', kind: en('space.folder'), size: '6.0 GB', share: 60 }),
      en('space.segment', { name: 'src', kind: en('space.folder'), size: '3.0 GB', share: 30 }),
      en('space.segment', { name: 'disk.iso', kind: en('space.file'), size: '1.0 GB', share: 10 }),
    ]);
    expect(screen.getByText(en('space.unreadable', { count: 2 }))).toBeTruthy();
    fireEvent.click(screen.getByRole('button', { name: en('space.showList') }));
    const list = document.querySelector('.space-list') as HTMLElement;
    expect([...list.querySelectorAll('li')].map((li) => li.firstChild?.textContent)).toEqual(['Videos', 'trip.mkv', 'old', 'none', 'src', 'disk.iso']);
    expect(list.textContent).toContain('5.0 GB');
  });

  it('goes in and back up with the keyboard, asking for a folder the map stopped at, and keeps the focus on the map', async () => {
    const bridge = renderSpace();
    fireEvent.click(screen.getByRole('button', { name: en('real.space') }));
    const videos = await screen.findByRole('button', { name: /^Videos, / });
    expect(videos.getAttribute('tabindex')).toBe('0');
    expect(segment(/^src, /).getAttribute('tabindex')).toBe('-1');
    act(() => videos.focus());
    fireEvent.keyDown(videos, { key: 'ArrowRight' });
    expect(document.activeElement).toBe(segment(/^src, /));
    fireEvent.keyDown(document.activeElement!, { key: 'ArrowLeft' });
    fireEvent.keyDown(document.activeElement!, { key: 'Enter' });
    // Measured already: no new walk.
    await screen.findByRole('button', { name: /^trip\.mkv, / });
    expect(trailText()).toEqual([en('space.home'), 'Videos']);
    await until(() => document.activeElement?.getAttribute('aria-label')?.startsWith('trip.mkv, ') === true);
    // A file is no way in.
    fireEvent.keyDown(document.activeElement!, { key: 'Enter' });
    expect(trailText()).toEqual([en('space.home'), 'Videos']);
    fireEvent.keyDown(document.activeElement!, { key: 'Backspace' });
    await until(() => document.activeElement?.getAttribute('aria-label')?.startsWith('Videos, ') === true);
    expect(trailText()).toEqual([en('space.home')]);

    fireEvent.keyDown(document.activeElement!, { key: 'End' });
    fireEvent.keyDown(document.activeElement!, { key: 'ArrowUp' });
    fireEvent.keyDown(document.activeElement!, { key: 'Enter' });
    await until(() => document.activeElement?.getAttribute('aria-label')?.startsWith('app, ') === true);
    expect(bridge.called('scan_space').map((c) => c.args)).toEqual([{ lang: 'en' }, { path: '/home/u/src', depth: 2, lang: 'en' }]);
    fireEvent.keyDown(document.activeElement!, { key: 'Escape' });
    await until(() => document.activeElement?.getAttribute('aria-label')?.startsWith('src, ') === true);
    // Once measured, the folder is entered again from the tree.
    fireEvent.click(segment(/^src, /));
    await screen.findByRole('button', { name: /^app, / });
    fireEvent.click(screen.getByRole('button', { name: en('space.home') }));
    await screen.findByRole('button', { name: /^Videos, / });
    expect(bridge.called('scan_space')).toHaveLength(2);
  });

  it('says a folder is empty and lets the keyboard back out of it', async () => {
    renderSpace();
    fireEvent.click(screen.getByRole('button', { name: en('real.space') }));
    fireEvent.click(await screen.findByRole('button', { name: /^Videos, / }));
    const none = await screen.findByRole('button', { name: /^none, / });
    act(() => none.focus());
    fireEvent.keyDown(none, { key: 'Enter' });
    await until(() => document.activeElement?.textContent === en('space.empty'));
    fireEvent.keyDown(document.activeElement!, { key: 'Backspace' });
    await until(() => document.activeElement?.getAttribute('aria-label')?.startsWith('none, ') === true);
  });

  it('shows the progress of the measuring with Cancel, and says a cancelled one was cancelled', async () => {
    let fail: (reason: unknown) => void = () => {};
    const bridge = renderSpace({
      scan_space: () => new Promise((_, reject) => (fail = reject)),
      cancel_scan: () => {
        fail('スキャンを中止しました / The scan was cancelled');
        return true;
      },
    });
    fireEvent.click(screen.getByRole('button', { name: en('real.space') }));
    await until(() => bridge.subscribed('sizing-progress') === 1);
    act(() => bridge.emit('sizing-progress', { scan: 'space', places_done: 0, places_total: 1, bytes_counted: 3 * GB }));
    expect(screen.getByText(en('space.counted', { size: '3.0 GB' }))).toBeTruthy();
    fireEvent.click(screen.getByRole('button', { name: en('scan.cancel') }));
    expect(await screen.findByText(en('space.cancelled'))).toBeTruthy();
    expect(bridge.called('cancel_scan').map((c) => c.args)).toEqual([{ scan: 'space' }]);
    expect(screen.getByRole('button', { name: en('space.scanButton') })).toBeTruthy();
  });

  it('lists the largest files with a way to the file manager, and copies a system command, saying so', async () => {
    const copied: string[] = [];
    Object.defineProperty(navigator, 'clipboard', { value: { writeText: async (text: string) => void copied.push(text) }, configurable: true });
    const bridge = renderSpace({ open_in_finder: () => null });
    fireEvent.click(screen.getByRole('button', { name: en('real.space') }));
    const files = await screen.findByRole('region', { name: en('space.largestFiles') });
    expect(files.textContent).toContain('~/Videos/trip.mkv');
    fireEvent.click(within(files).getByRole('button', { name: translate('en', 'space.showFile', undefined, undefined, 'xdg') }));
    await until(() => bridge.called('open_in_finder').length === 1);
    expect(bridge.called('open_in_finder')[0]?.args).toEqual({ path: '/home/u/Videos/trip.mkv' });

    const system = await screen.findByRole('region', { name: en('space.system') });
    expect(within(system).getByText('sudo apt-get clean').tagName).toBe('CODE');
    const status = within(system).getByRole('status');
    expect(status.textContent).toBe('');
    fireEvent.click(within(system).getByRole('button', { name: `${en('space.copy')}: Downloaded packages` }));
    await until(() => status.textContent === en('space.copied'));
    expect(copied).toEqual(['sudo apt-get clean']);
    // Never run by the page.
    expect(bridge.calls.map((c) => c.name)).not.toContain('run_command');
  });

  it('words the view in the page language, with nothing left in English', async () => {
    usePage.setState({ lang: 'ko' });
    renderSpace();
    fireEvent.click(screen.getByRole('button', { name: translate('ko', 'real.space') }));
    await screen.findByRole('group', { name: translate('ko', 'space.mapLabel', { name: 'u', size: '10.0 GB' }) });
    expect(screen.getByRole('button', { name: translate('ko', 'space.showFile', undefined, undefined, 'xdg') })).toBeTruthy();
    expect(screen.getByRole('button', { name: /^Videos, 폴더, / })).toBeTruthy();
  });
});
