import { beforeEach, describe, expect, it } from 'vitest';
import { fakeBridge } from '../../test/fakeBridge';
import { en, freshPage, moved, shown, until } from '../../test/fixtures';
import type { ProjectArtifact, UnusedToolchain } from '../../types';
import { ageInWords, groupProjects, preselectedProjects } from './projectsSlice';

const NOW = Date.UTC(2026, 5, 1) / 1000;
const artifact = (project: string, folder: string, size: number, safety: string, lastChange: number | null = NOW - 90 * 86400): ProjectArtifact => ({
  project: `/home/u/src/${project}`,
  kind: folder,
  path: `/home/u/src/${project}/${folder}`,
  size_bytes: size,
  last_change: lastChange,
  description: `${folder} of ${project}`,
  safety,
});
// Largest first, as the native side lists them: the web app's two folders are apart.
const webModules = artifact('web', 'node_modules', 500, 'safe');
const apiVenv = artifact('api', '.venv', 400, 'confirm', NOW - 86400);
const webNext = artifact('web', '.next', 300, 'safe');
const toolUnread = artifact('tool', 'target', 0, 'danger', null);
const LIST = [webModules, apiVenv, webNext, toolUnread];
const rustup: UnusedToolchain = {
  kind: 'rustup_toolchain',
  name: 'nightly-2024-01-01',
  path: '/home/u/.rustup/toolchains/nightly-2024-01-01',
  size_bytes: 900,
  description: 'A Rust toolchain',
  reason: 'not_default',
  reason_text: 'Not the default',
  safety: 'confirm',
};

describe('grouping and preselection', () => {
  it('groups by project folder, the most to free first, each keeping its items in order', () => {
    const groups = groupProjects(LIST);
    expect(groups.map((g) => [g.name, g.items.map((i) => i.kind), g.totalBytes])).toEqual([
      ['web', ['node_modules', '.next'], 800],
      ['api', ['.venv'], 400],
      ['tool', ['target'], 0],
    ]);
    expect(groups.map((g) => g.lastChange)).toEqual([webModules.last_change, apiVenv.last_change, null]);
  });

  it('picks the safe folders only: never a project changed lately, nor an unreadable folder', () => {
    expect(preselectedProjects([...LIST, { ...toolUnread, safety: 'safe' }])).toEqual(new Set([webModules.path, webNext.path]));
  });

  it.each([
    ['en', NOW - 90 * 86400, '3 months ago'],
    ['en', NOW - 86400, 'yesterday'],
    ['en', NOW - 20, 'this minute'],
    ['en', NOW - 2 * 365 * 86400, '2 years ago'],
    ['ja', NOW - 90 * 86400, '3 か月前'],
    ['ko', NOW - 14 * 86400, '2주 전'],
    ['zh-TW', NOW - 90 * 86400, '3 個月前'],
    ['en', null, null],
  ] as const)('says an age in words: %s, %s', (lang, when, words) => {
    expect(ageInWords(when, NOW * 1000, lang)).toBe(words);
  });
});

describe('the projects scan', () => {
  let store = freshPage();
  const s = () => store.getState();
  beforeEach(() => {
    store = freshPage();
  });

  it('lists projects with the safe ones picked, then the toolchains, none of them picked', async () => {
    const bridge = fakeBridge({ scan_projects: () => LIST, scan_toolchains: () => [rustup] });
    await s().loadProjects();
    expect(s().projectList).toEqual(LIST);
    expect(s().toolchainList).toEqual([rustup]);
    expect(s().projectPicks).toEqual(new Set([webModules.path, webNext.path]));
    expect(s().projectsWalk.running).toBe(false);
    // Loaded once: showing the view again asks nothing.
    await s().loadProjects();
    expect(bridge.called('scan_projects').map((c) => c.args)).toEqual([{ lang: 'en' }]);
  });

  it('follows the walk, then the measuring, and stops on Cancel with the cancelled answer, not an error', async () => {
    let answer: (value: unknown) => void = () => {};
    let fail: (reason: unknown) => void = () => {};
    const bridge = fakeBridge({
      scan_projects: () => new Promise((resolve, reject) => ((answer = resolve), (fail = reject))),
      cancel_scan: () => {
        fail('スキャンを中止しました / The scan was cancelled');
        return true;
      },
    });
    const scan = s().scanProjects();
    await until(() => bridge.subscribed('projects-progress') === 1 && bridge.subscribed('sizing-progress') === 1);
    bridge.emit('projects-progress', { scan: 'projects', folders_seen: 120, current: '/home/u/src' });
    bridge.emit('sizing-progress', { scan: 'caches', places_done: 1, places_total: 2 });
    expect(s().projectsWalk).toMatchObject({ running: true, walked: 120, percent: null });
    bridge.emit('sizing-progress', { scan: 'projects', places_done: 1, places_total: 4, bytes_counted: 2048 });
    expect(s().projectsWalk).toMatchObject({ percent: 23.75, bytes: 2048 });
    await s().cancelProjectsScan();
    await scan;
    expect(bridge.called('cancel_scan').map((c) => c.args)).toEqual([{ scan: 'projects' }]);
    expect(s().projectsWalk).toMatchObject({ running: false, outcome: 'cancelled' });
    expect(s().projectList).toBeNull();
    expect(s().operationError).toBeNull();
    expect(bridge.subscribed('projects-progress') + bridge.subscribed('sizing-progress')).toBe(0);
    answer([]);
  });

  it('says a failed scan failed, and shows the projects when only the toolchains fail', async () => {
    fakeBridge({ scan_projects: () => { throw 'HOME is not set'; } });
    await s().scanProjects();
    expect(s().projectsWalk.outcome).toBe('failed');
    fakeBridge({ scan_projects: () => [webModules], scan_toolchains: () => { throw 'no'; } });
    await s().scanProjects();
    expect([s().projectList, s().toolchainList, s().projectsWalk.outcome]).toEqual([[webModules], [], null]);
  });

  it('picks a project as a whole, never its unreadable folder, and moves the picks through the confirmation', async () => {
    const bridge = fakeBridge({
      scan_projects: () => LIST,
      scan_toolchains: () => [rustup],
      delete_items: ({ paths }) => (paths as string[]).map((p) => moved(p, 100)),
      get_disk_info: () => ({ total_bytes: 1, free_bytes: 1, used_bytes: 0 }),
    });
    await s().scanProjects();
    s().toggleProjectGroup(webModules.project);
    expect(s().projectPicks).toEqual(new Set());
    s().toggleProjectGroup(toolUnread.project);
    expect(s().projectPicks).toEqual(new Set());
    s().toggleProjectGroup(apiVenv.project);
    s().toggleProjectPick(rustup.path);
    const move = s().moveProjectPicks();
    await until(() => s().confirmation !== null);
    expect(s().confirmationItems).toEqual([
      { path: apiVenv.path, size: 400 },
      { path: rustup.path, size: 900 },
    ]);
    s().answerConfirmation(true);
    await move;
    expect(bridge.called('delete_items')[0]?.args).toEqual({ paths: [apiVenv.path, rustup.path], lang: 'en' });
    expect(s().projectList).toEqual([webModules, webNext, toolUnread]);
    expect(s().toolchainList).toEqual([]);
    expect(s().projectPicks).toEqual(new Set());
    expect(shown(s().projectsResult)).toBe(en('real.realResult', { count: 2, size: '200 B' }));
  });

  it('describes the listed folders again in a new language, keeping their sizes and what is picked', async () => {
    const bridge = fakeBridge({
      scan_projects: ({ lang }) => (lang === 'ja' ? LIST.map((a) => ({ ...a, description: `${a.kind}の説明`, size_bytes: 1 })) : LIST),
      scan_toolchains: ({ lang }) => [lang === 'ja' ? { ...rustup, description: 'Rust', reason_text: '既定ではない' } : rustup],
    });
    await s().scanProjects();
    s().toggleProjectPick(apiVenv.path);
    store.setState({ lang: 'ja' });
    await s().describeProjectsAgain();
    expect(s().projectList?.map((a) => [a.description, a.size_bytes])).toEqual(LIST.map((a) => [`${a.kind}の説明`, a.size_bytes]));
    expect(s().toolchainList?.map((a) => [a.description, a.reason_text])).toEqual([['Rust', '既定ではない']]);
    expect(s().projectPicks).toEqual(new Set([webModules.path, webNext.path, apiVenv.path]));
    expect(bridge.called('scan_projects').map((c) => c.args)).toEqual([{ lang: 'en' }, { lang: 'ja' }]);
  });
});
