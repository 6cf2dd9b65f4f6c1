import { invoke } from '../../bridge';
import { pageText, type Lang, type PageText } from '../../i18n';
import { formatSize } from '../../lib/format';
import { logFailure } from '../../lib/log';
import { lastComponent } from '../../lib/pathLabel';
import { totalSize } from '../../lib/sizes';
import type { SliceCreator } from '../../store/types';
import type { ProjectArtifact, UnusedToolchain } from '../../types';
import { cancelWalk, followWalk, IDLE_WALK, isCancelled, type WalkState } from './longScan';

/** The build and dependency folders of one project folder. */
export interface ProjectGroup {
  project: string;
  name: string;
  items: ProjectArtifact[];
  totalBytes: number;
  /** Newest change of the project's own files, seconds since the epoch. */
  lastChange: number | null;
}

/** Artifacts by project folder, the project with the most to free first; a project keeps its items' order. */
export function groupProjects(artifacts: ProjectArtifact[]): ProjectGroup[] {
  const byProject = new Map<string, ProjectArtifact[]>();
  for (const item of artifacts) {
    const items = byProject.get(item.project);
    if (items) items.push(item);
    else byProject.set(item.project, [item]);
  }
  return [...byProject].map(([project, items]) => ({
    project,
    name: lastComponent(project),
    items,
    totalBytes: totalSize(items),
    lastChange: items.find((i) => i.last_change !== null)?.last_change ?? null,
  })).sort((a, b) => b.totalBytes - a.totalBytes);
}

/** What is picked when a scan answers: the folders of projects left alone long enough ("safe"), nothing else. */
export function preselectedProjects(artifacts: ProjectArtifact[]): Set<string> {
  return new Set(artifacts.filter((a) => a.safety === 'safe' && a.size_bytes > 0).map((a) => a.path));
}

/** Picking an artifact: only measured ones; an unreadable folder ("danger") is shown, never offered. */
export const pickable = (item: { safety: string; size_bytes: number }) => item.safety !== 'danger' && item.size_bytes > 0;

const UNITS: [Intl.RelativeTimeFormatUnit, number][] = [
  ['year', 365 * 86400],
  ['month', 30 * 86400],
  ['week', 7 * 86400],
  ['day', 86400],
  ['hour', 3600],
  ['minute', 60],
];

/** How long ago a moment was, in words of the page's language ("3 months ago"); null when it is unknown. */
export function ageInWords(seconds: number | null, nowMs: number, lang: Lang): string | null {
  if (seconds === null) return null;
  const ago = Math.max(0, Math.floor(nowMs / 1000 - seconds));
  const format = new Intl.RelativeTimeFormat(lang === 'zh-TW' ? 'zh-Hant-TW' : lang, { numeric: 'auto' });
  for (const [unit, size] of UNITS) {
    if (ago >= size) return format.format(-Math.floor(ago / size), unit);
  }
  return format.format(0, 'minute');
}

/** The review tab's projects view: project build folders and unused toolchains, picked and moved. */
export interface ProjectsSlice {
  projectList: ProjectArtifact[] | null;
  toolchainList: UnusedToolchain[] | null;
  projectPicks: Set<string>;
  projectsWalk: WalkState;
  /** What the last move from this view did. */
  projectsResult: PageText | null;
  /** Scans unless a list is loaded or a walk runs. */
  loadProjects(): Promise<void>;
  scanProjects(): Promise<void>;
  cancelProjectsScan(): Promise<void>;
  toggleProjectPick(path: string): void;
  /** Picks every pickable folder of a project, or none when all are picked already. */
  toggleProjectGroup(project: string): void;
  moveProjectPicks(): Promise<void>;
  /** After a change of language: the listed folders and toolchains described again in the new one, nothing else changed. */
  describeProjectsAgain(): Promise<void>;
}

/** `list` with each item's texts taken from `fresh` where it names the same path. */
function redescribed<T extends { path: string }>(list: T[] | null, fresh: T[], fields: (keyof T)[]): T[] | null {
  const byPath = new Map(fresh.map((item) => [item.path, item]));
  return (
    list?.map((item) => {
      const again = byPath.get(item.path);
      return again ? { ...item, ...Object.fromEntries(fields.map((f) => [f, again[f]])) } : item;
    }) ?? null
  );
}

export const createProjectsSlice: SliceCreator<ProjectsSlice> = (set, get) => {
  const update = (change: Partial<WalkState>) => set({ projectsWalk: { ...get().projectsWalk, ...change } });

  return {
    projectList: null,
    toolchainList: null,
    projectPicks: new Set(),
    projectsWalk: IDLE_WALK,
    projectsResult: null,

    async loadProjects() {
      if (get().projectList === null && !get().projectsWalk.running) await get().scanProjects();
    },

    async scanProjects() {
      if (get().projectsWalk.running || get().moveRunning) return;
      set({ projectsWalk: { ...IDLE_WALK, running: true }, projectsResult: null, projectList: null, toolchainList: null, projectPicks: new Set() });
      const lang = get().lang;
      try {
        const list = await followWalk('projects', () => invoke<ProjectArtifact[]>('scan_projects', { lang }), update);
        set({ projectList: list, projectPicks: preselectedProjects(list) });
      } catch (error) {
        const cancelled = isCancelled(error);
        if (!cancelled) logFailure('scan_projects', error);
        set({ projectsWalk: { ...IDLE_WALK, outcome: cancelled ? 'cancelled' : 'failed' } });
        return;
      }
      // Toolchains are listed under the projects; without them the projects still show.
      try {
        set({ toolchainList: await invoke<UnusedToolchain[]>('scan_toolchains', { lang }) });
      } catch (error) {
        logFailure('scan_toolchains', error);
        set({ toolchainList: [] });
      }
      set({ projectsWalk: IDLE_WALK });
    },

    async cancelProjectsScan() {
      if (!get().projectsWalk.running || get().projectsWalk.cancelling) return;
      update({ cancelling: true });
      await cancelWalk('projects');
    },

    toggleProjectPick(path) {
      if (get().moveRunning) return;
      const next = new Set(get().projectPicks);
      if (!next.delete(path)) next.add(path);
      set({ projectPicks: next });
    },

    toggleProjectGroup(project) {
      if (get().moveRunning) return;
      const paths = (get().projectList ?? []).filter((a) => a.project === project && pickable(a)).map((a) => a.path);
      const picks = get().projectPicks;
      const all = paths.length > 0 && paths.every((p) => picks.has(p));
      const next = new Set(picks);
      for (const p of paths) {
        if (all) next.delete(p);
        else next.add(p);
      }
      set({ projectPicks: next });
    },

    async describeProjectsAgain() {
      if (get().projectList === null || get().projectsWalk.running) return;
      const lang = get().lang;
      try {
        const [projects, toolchains] = await Promise.all([
          invoke<ProjectArtifact[]>('scan_projects', { lang }),
          invoke<UnusedToolchain[]>('scan_toolchains', { lang }),
        ]);
        // A scan started meanwhile is newer than this answer.
        if (get().projectsWalk.running || get().lang !== lang) return;
        set({
          projectList: redescribed(get().projectList, projects, ['description']),
          toolchainList: redescribed(get().toolchainList, toolchains, ['description', 'reason_text']),
        });
      } catch (error) {
        logFailure('scan_projects', error);
      }
    },

    async moveProjectPicks() {
      const picks = get().projectPicks;
      const listed = [...(get().projectList ?? []), ...(get().toolchainList ?? [])].filter((i) => picks.has(i.path));
      await get().moveItems({
        paths: listed.map((i) => i.path),
        sizes: Object.fromEntries(listed.map((i) => [i.path, i.size_bytes])),
        onMoved: ({ results, count, freed }) => {
          const gone = new Set(results.filter((r) => r.success).map((r) => r.path));
          const next = new Set([...get().projectPicks].filter((p) => !gone.has(p)));
          set({
            projectList: get().projectList?.filter((a) => !gone.has(a.path)) ?? null,
            toolchainList: get().toolchainList?.filter((a) => !gone.has(a.path)) ?? null,
            projectPicks: next,
            projectsResult: pageText('real.realResult', { count, size: formatSize(freed) }),
          });
        },
      });
    },
  };
};
