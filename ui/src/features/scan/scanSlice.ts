import { invoke } from '../../bridge';
import type { HomeLayout } from '../../i18n';
import { logFailure } from '../../lib/log';
import { safeCleanable } from '../../lib/reviewOnly';
import { totalSize } from '../../lib/sizes';
import type { SliceCreator } from '../../store/types';
import type { ScanResult, SubDirInfo } from '../../types';
import { selectableItems } from './scanGroups';

/**
 * The page's current cache scan: its items, their selection, the open groups and drill-downs. The review tab and
 * the chat show it with the same list, and share it; quick cleanup only takes the scanning flag.
 */
export interface ScanSlice {
  scanResults: ScanResult[];
  totalCleanable: number;
  selectedPaths: Set<string>;
  expandedGroups: Set<string>;
  expandedItems: Set<string>;
  subDirCache: Map<string, SubDirInfo[]>;
  /** A scan runs (any tab's); none starts another meanwhile. */
  scanning: boolean;
  /** Runs `work` as the page's scan: the flag is up until it settles. */
  whileScanning<T>(work: () => Promise<T>): Promise<T>;
  /** Makes `results` the current scan, with the safe items picked and every group closed. */
  showScan(results: ScanResult[]): void;
  /** No current scan: nothing listed, picked or open, and no folder listing kept. */
  clearScan(): void;
  /** Picks exactly these paths. */
  selectOnly(paths: string[]): void;
  openAllGroups(): void;
  toggleGroupOpen(category: string): void;
  toggleGroupSelection(category: string): void;
  toggleItem(path: string): void;
  toggleDrillDown(path: string): Promise<void>;
  revealInFileManager(path: string): Promise<void>;
  /**
   * The native side describes the items in the language the scan asked for: after a change of language the
   * current scan is asked again, quietly, for its descriptions in the new one. Nothing else of it changes.
   */
  describeAgain(): Promise<void>;
}

/**
 * Whether a scan takes in the extra places (Downloads, the Trash, backups). On the macOS layout only once the
 * person has agreed in the access prompt; the xdg layout has no folder permission to ask for, so they are always
 * included there (and are review-only either way).
 */
export function extraPlacesIncluded(s: { folderAccessReady: boolean; homeLayout: HomeLayout | null }): boolean {
  return s.folderAccessReady || s.homeLayout === 'xdg';
}

/** No scan: nothing listed, picked or open, and no folder listing kept. */
const noScan = () => ({
  scanResults: [],
  totalCleanable: 0,
  selectedPaths: new Set<string>(),
  expandedGroups: new Set<string>(),
  expandedItems: new Set<string>(),
  subDirCache: new Map<string, SubDirInfo[]>(),
});

export const createScanSlice: SliceCreator<ScanSlice> = (set, get) => {
  const locked = () => get().scanning || get().moveRunning;

  /** A change of the picked items; an offer the chat made for the earlier pick no longer stands. */
  const pick = (selectedPaths: Set<string>) => {
    set({ selectedPaths });
    get().withdrawOffer();
  };

  return {
    ...noScan(),
    scanning: false,

    async whileScanning(work) {
      set({ scanning: true });
      try {
        return await work();
      } finally {
        set({ scanning: false });
      }
    },

    showScan(results) {
      set({
        scanResults: results,
        totalCleanable: totalSize(results),
        selectedPaths: new Set(safeCleanable(results).map((r) => r.path)),
        expandedGroups: new Set(),
      });
    },

    clearScan() {
      set(noScan());
    },

    selectOnly(paths) {
      set({ selectedPaths: new Set(paths) });
    },

    openAllGroups() {
      set({ expandedGroups: new Set(get().scanResults.map((r) => r.category)) });
    },

    toggleGroupOpen(category) {
      const next = new Set(get().expandedGroups);
      if (!next.delete(category)) next.add(category);
      set({ expandedGroups: next });
    },

    toggleGroupSelection(category) {
      const s = get();
      if (locked()) return;
      const paths = selectableItems(s.scanResults.filter((r) => r.category === category)).map((r) => r.path);
      if (paths.length === 0) return;
      const next = new Set(s.selectedPaths);
      if (paths.every((p) => next.has(p))) paths.forEach((p) => next.delete(p));
      else paths.forEach((p) => next.add(p));
      pick(next);
    },

    toggleItem(path) {
      const s = get();
      if (locked()) return;
      const item = s.scanResults.find((r) => r.path === path);
      if (!item || selectableItems([item]).length === 0) return;
      const next = new Set(s.selectedPaths);
      if (!next.delete(path)) next.add(path);
      pick(next);
    },

    async toggleDrillDown(path) {
      const open = get().expandedItems;
      if (open.has(path)) {
        const next = new Set(open);
        next.delete(path);
        set({ expandedItems: next });
        return;
      }
      if (!get().subDirCache.has(path)) {
        let list: SubDirInfo[] = [];
        try {
          list = await invoke<SubDirInfo[]>('list_subdirs', { path });
        } catch (error) {
          logFailure('list_subdirs', error);
        }
        set({ subDirCache: new Map(get().subDirCache).set(path, list) });
      }
      set({ expandedItems: new Set(get().expandedItems).add(path) });
    },

    async describeAgain() {
      const s = get();
      const old = s.scanResults;
      if (old.length === 0 || locked()) return;
      const lang = s.lang;
      let fresh: ScanResult[];
      try {
        fresh = await invoke<ScanResult[]>('scan_caches', { lang, includeUserFiles: extraPlacesIncluded(s) });
      } catch (error) {
        logFailure('scan_caches', error);
        return;
      }
      // A scan, a move or another change of language in the meantime has the newer word.
      if (get().scanResults !== old || get().lang !== lang) return;
      const described = new Map(fresh.map((r) => [r.path, r.description]));
      const retold = (list: ScanResult[]) => list.map((r) => ({ ...r, description: described.get(r.path) ?? r.description }));
      const next = retold(old);
      set({ scanResults: next });
      get().retellScanCards(old, next, retold);
    },

    async revealInFileManager(path) {
      try {
        await invoke('open_in_finder', { path });
      } catch (error) {
        logFailure('open_in_finder', error);
      }
    },
  };
};
