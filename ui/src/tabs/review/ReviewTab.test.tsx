import { act, fireEvent, render, screen, within } from '@testing-library/react';
import { describe, expect, it } from 'vitest';
import { usePage } from '../../store';
import { fakeBridge } from '../../test/fakeBridge';
import { chrome, en, logs, pip, unreadable, until } from '../../test/fixtures';
import type { AppUsageInfo, HomeLayout } from '../../types';
import { translate } from '../../i18n';
import { ReviewTab } from './ReviewTab';
import { freshPageForEachTest } from '../../test/page';

const a = { ...chrome, path: '/c/a', description: 'Cache A' };
const b = { ...chrome, path: '/c/b', description: 'Cache B' };

function renderTab(layout: HomeLayout = 'macos', handlers: Record<string, (args: Record<string, unknown>) => unknown> = {}) {
  const bridge = fakeBridge({ get_platform_info: () => ({ home_layout: layout }), ...handlers });
  render(<ReviewTab />);
  return bridge;
}

freshPageForEachTest();

describe('scan list', () => {
  it('shows groups with their colour, partial state and count, and opens them from their header button', () => {
    usePage.setState({ scanResults: [a, b, logs, unreadable], totalCleanable: 1, selectedPaths: new Set([a.path]) });
    renderTab();
    const box = screen.getByRole('checkbox', { name: chrome.category });
    expect(box.getAttribute('aria-checked')).toBe('mixed');
    expect((box as HTMLInputElement).indeterminate).toBe(true);
    const reviewOnly = screen.getByRole('checkbox', { name: logs.category });
    expect(reviewOnly).toHaveProperty('disabled', true);
    // A disabled checkbox says why, to the eye and to a screen reader.
    expect(reviewOnly.title).toBe(en('scan.reviewOnlyReason'));
    expect(document.getElementById(reviewOnly.getAttribute('aria-describedby') ?? '')?.textContent).toBe(en('scan.reviewOnlyReason'));

    const header = screen.getByRole('button', { name: `1. ${chrome.category}, ${en('scan.items', { count: 3 })}, 600.0 MB` });
    expect(header.getAttribute('aria-expanded')).toBe('false');
    expect(header.parentElement?.style.borderLeftColor).toBe('rgb(141, 138, 153)');
    fireEvent.click(header);
    expect(header.getAttribute('aria-expanded')).toBe('true');
    expect(screen.getByRole('button', { name: `${en('scan.detailTitle')}: Cache A` }).textContent).toBe('+');
    const show = screen.getByRole('button', { name: `${en('scan.openFinder')}: ${unreadable.description}` });
    expect(show.title).toBe(en('scan.finderTitle'));
    expect(screen.getByRole('button', { name: en('real.deleteBtn', { count: 1, size: '300.0 MB' }) })).toHaveProperty('disabled', false);

    fireEvent.click(box);
    expect(box.getAttribute('aria-checked')).toBeNull();
    expect((box as HTMLInputElement).checked).toBe(true);
    expect(screen.getByRole('button', { name: en('real.deleteBtn', { count: 2, size: '600.0 MB' }) })).toBeTruthy();
  });

  it('keeps a header checkbox on the selection when a running move refuses the change, and rewords the headers in a new language', () => {
    usePage.setState({ scanResults: [a, b, logs], totalCleanable: 1, selectedPaths: new Set([a.path]), moveRunning: true });
    renderTab();
    const box = screen.getByRole('checkbox', { name: chrome.category }) as HTMLInputElement;
    fireEvent.click(box);
    expect(usePage.getState().selectedPaths).toEqual(new Set([a.path]));
    expect([box.checked, box.indeterminate, box.getAttribute('aria-checked')]).toEqual([false, true, 'mixed']);

    act(() => usePage.setState({ lang: 'ja' }));
    // The scan named the group in English; the header follows the page into Japanese.
    expect(screen.getByRole('button', { name: `1. ブラウザキャッシュ, ${translate('ja', 'scan.items', { count: 2 })}, 600.0 MB` })).toBeTruthy();
    expect(screen.getByRole('checkbox', { name: 'ブラウザキャッシュ' })).toBeTruthy();
  });

  it('lists a drill-down or says that it is empty', async () => {
    usePage.setState({ scanResults: [a, pip], totalCleanable: 1, expandedGroups: new Set([a.category, pip.category]) });
    renderTab('xdg', {
      list_subdirs: ({ path }) => (path === a.path ? [{ name: 'Cache_Data', path: '/c/a/Cache_Data', size_bytes: 2048, is_dir: true }] : []),
    });
    fireEvent.click(screen.getByRole('button', { name: `${en('scan.detailTitle')}: Cache A` }));
    fireEvent.click(screen.getByRole('button', { name: `${en('scan.detailTitle')}: ${pip.description}` }));
    await screen.findByText('Cache_Data');
    expect(screen.getByTitle('/c/a/Cache_Data').textContent).toBe('📁 Cache_Data2 KB');
    await screen.findByText(en('scan.emptyDir'));
    expect(screen.getByRole('button', { name: `${en('scan.detailTitle')}: Cache A` }).textContent).toBe('−');
  });
});

describe('access prompt and pictures', () => {
  it('is offered on the macOS layout and remembers the agreement', async () => {
    renderTab('macos');
    expect(await screen.findByText(en('real.accessHint'))).toBeTruthy();
    fireEvent.click(await screen.findByRole('button', { name: en('permissionPrimer.title') }));
    const dialog = screen.getByRole('dialog', { name: en('permissionPrimer.title') });
    expect(document.activeElement?.textContent).toBe(en('permissionPrimer.later'));
    fireEvent.click(within(dialog).getByRole('button', { name: en('permissionPrimer.continue') }));
    expect(screen.queryByRole('dialog')).toBeNull();
    expect(localStorage.getItem('folderAccessPrepared')).toBe('1');
    expect(screen.queryByText(en('real.accessHint'))).toBeNull();
  });

  it('is neither offered nor hinted at on the xdg layout, which names the file manager instead of Finder', async () => {
    renderTab('xdg');
    await until(() => usePage.getState().homeLayout === 'xdg');
    expect(screen.queryByRole('button', { name: en('permissionPrimer.title') })).toBeNull();
    expect(screen.queryByText(en('real.accessHint'))).toBeNull();
    act(() => usePage.setState({ scanResults: [logs], totalCleanable: 1, expandedGroups: new Set([logs.category]) }));
    const show = screen.getByRole('button', { name: `${en('scan.openFinder')}: ${logs.description}` });
    expect(show.title).toBe(en('scan.finderTitle.xdg'));
  });

  it('says the numbers of the ring and the chart in words', () => {
    usePage.setState({
      storageBreakdown: { total_bytes: 100 * 1024 ** 3, free_bytes: 40 * 1024 ** 3, categories: [{ name: 'used', size_bytes: 60 * 1024 ** 3, color: '#7652df' }] },
      storageHistory: [
        { date: '2025-03-01', free: 50 * 1024 ** 3, total: 1 },
        { date: '2025-03-02', free: 40 * 1024 ** 3, total: 1 },
      ],
    });
    renderTab();
    expect(screen.getByRole('img', { name: en('storage.ringAlt', { total: '100.0 GB', summary: 'Used 60.0 GB, Free 40.0 GB' }) })).toBeTruthy();
    expect(screen.getByRole('img', { name: en('real.storageHistoryAlt', { summary: '03-01 50.0 GB, 03-02 40.0 GB' }) })).toBeTruthy();
  });

  it('shows no chart before the second day', () => {
    usePage.setState({ storageHistory: [{ date: '2025-03-01', free: 5, total: 9 }] });
    renderTab();
    expect(screen.queryByText(en('real.storageHistory'))).toBeNull();
  });
});

describe('cards', () => {
  const app = (name: string, extra: Partial<AppUsageInfo>): AppUsageInfo => ({
    name,
    path: `/Applications/${name}.app`,
    size_bytes: 2048,
    last_used: null,
    days_unused: null,
    bundle_id: null,
    description: null,
    safety: 'caution',
    ...extra,
  });

  it('marks old applications, labels their safety and offers the Trash unless important', () => {
    usePage.setState({
      realSubView: 'usage',
      trashingApp: '/Applications/Busy.app',
      realUsage: [
        app('Old', { last_used: '2024-01-01', days_unused: 91, safety: 'safe', description: 'An editor' }),
        app('Recent', { last_used: '2025-01-01', days_unused: 90 }),
        app('System', { safety: 'important' }),
        app('Busy', {}),
      ],
    });
    renderTab();
    const rows = screen.getAllByRole('listitem');
    expect(rows.map((r) => r.className)).toEqual(['card-row app-row old', 'card-row app-row', 'card-row app-row', 'card-row app-row']);
    expect(rows[0]?.textContent).toContain(en('usage.lastUsed', { date: '2024-01-01' }) + en('usage.daysAgo', { days: 91 }));
    expect(rows[0]?.textContent).toContain(en('usage.safe'));
    expect(rows[0]?.textContent).toContain('An editor');
    expect(rows[2]?.textContent).toContain(en('usage.noHistory'));
    expect(rows[2]?.textContent).toContain(en('usage.important'));
    expect(within(rows[2] as HTMLElement).queryByRole('button', { name: /Trash/ })).toBeNull();
    const busy = within(rows[3] as HTMLElement).getByRole('button', { name: `${en('usage.trashApp')}: Busy` });
    expect(busy.textContent).toBe('...');
    expect(busy).toHaveProperty('disabled', true);
  });

  it('on a Linux home shows the removal command of a packaged application in place of the Trash, and an estimated date', async () => {
    const copied: string[] = [];
    Object.defineProperty(navigator, 'clipboard', { value: { writeText: async (text: string) => void copied.push(text) }, configurable: true });
    usePage.setState({
      realSubView: 'usage',
      realUsage: [
        app('Chromium', { kind: 'package', remove_command: 'apt remove -- chromium', last_used: '2026-01-02', days_unused: 5, last_used_source: 'access-time' }),
        app('Tool', { kind: 'appimage', remove_command: null, last_used: '2026-01-02', days_unused: 5, last_used_source: 'gnome-shell' }),
      ],
    });
    renderTab('xdg');
    const [packaged, appimage] = screen.getAllByRole('listitem') as HTMLElement[];
    expect(within(packaged!).queryByRole('button', { name: /Trash/ })).toBeNull();
    expect(packaged!.textContent).toContain('apt remove -- chromium');
    expect(packaged!.textContent).toContain(en('usage.approximate'));
    fireEvent.click(within(packaged!).getByRole('button', { name: `${en('usage.copyCommand')}: Chromium` }));
    await until(() => copied.length === 1);
    expect(copied).toEqual(['apt remove -- chromium']);
    await screen.findByText(en('usage.copied'));
    expect(within(appimage!).getByRole('button', { name: `${en('usage.trashApp')}: Tool` })).toBeTruthy();
    expect(appimage!.textContent).not.toContain(en('usage.approximate'));
  });

  it('answers a leftovers search under the application row it was asked from', async () => {
    usePage.setState({ realSubView: 'usage', realUsage: [app('Slack', {})] });
    const bridge = renderTab('macos', { scan_app_remnants: () => ({ app_name: 'Slack', bundle_id: null, remnants: [], total_size: 0, sudo_commands: [] }) });
    fireEvent.click(screen.getByRole('button', { name: `${en('usage.searchRemnants')}: Slack` }));
    expect(await screen.findByText(en('chat.appNotFound', { name: 'Slack' }))).toBeTruthy();
    expect(bridge.called('scan_app_remnants')).toHaveLength(1);
    expect(usePage.getState().chatMessages).toHaveLength(0);
  });

  it('preselects no orphan and offers the move once one is picked', () => {
    usePage.setState({
      realSubView: 'orphans',
      realOrphans: [
        { app_name: 'OldEditor', paths: ['/h/a', '/h/b'], total_size: 2048 },
        { app_name: 'GoneChat', paths: ['/h/c'], total_size: 1024 },
      ],
    });
    renderTab();
    expect(screen.getByRole('heading', { name: en('orphan.count', { count: 2, size: '3 KB' }) })).toBeTruthy();
    expect(screen.getByText(`${en('orphan.locations', { count: 2 })} / 2 KB`)).toBeTruthy();
    const all = screen.getByRole('checkbox', { name: en('orphan.selectAll') });
    expect(screen.getAllByRole('checkbox').filter((c) => (c as HTMLInputElement).checked)).toHaveLength(0);
    expect(screen.queryByRole('button', { name: en('scan.deleteSelected', { count: 1 }) })).toBeNull();
    fireEvent.click(screen.getByRole('checkbox', { name: 'OldEditor' }));
    expect(all.getAttribute('aria-checked')).toBe('mixed');
    expect(screen.getByRole('button', { name: en('scan.deleteSelected', { count: 1 }) })).toBeTruthy();
    act(() => usePage.setState({ moveRunning: true }));
    expect(screen.queryByRole('button', { name: en('scan.deleteSelected', { count: 1 }) })).toBeNull();
  });
});
