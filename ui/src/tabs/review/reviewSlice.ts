import { invoke, listen, type Unlisten } from '../../bridge';
import { selectableItems } from '../../components/cards/scanGroups';
import { nokiraSays } from '../chat/conversationSlice';
import { formatSize } from '../../lib/format';
import { SCAN_COMPLETE_DELAY, SCAN_PROGRESS_INTERVAL, SCAN_PROGRESS_MEASURED_MAX } from '../../lib/constants';
import { logFailure } from '../../lib/log';
import { KEYS, readItem, writeItem } from '../../lib/persist';
import { safeCleanable } from '../../lib/reviewOnly';
import type { SliceCreator } from '../../store/types';
import type {
  AppUsageInfo,
  DeleteResult,
  HomeLayout,
  OrphanedApp,
  ScanResult,
  StorageBreakdown,
  SubDirInfo,
} from '../../types';

export type RealSubView = 'scan' | 'orphans' | 'usage';

/** The scans whose measuring the native side reports as `sizing-progress` events. */
export type SizingScan = 'caches' | 'orphaned-data' | 'app-usage';

/**
 * The bar's percentage for one `sizing-progress` payload of `scan`: the share of places measured, scaled so that
 * it stays below 100 until the command answers. null for another scan's event or a payload without counts.
 */
export function measuredPercent(payload: unknown, scan: SizingScan): number | null {
  if (typeof payload !== 'object' || payload === null) return null;
  const { scan: which, places_done: done, places_total: total } = payload as Record<string, unknown>;
  if (which !== scan || typeof done !== 'number' || typeof total !== 'number') return null;
  if (!Number.isFinite(done) || !Number.isFinite(total) || total <= 0) return null;
  return (SCAN_PROGRESS_MEASURED_MAX * Math.min(Math.max(done, 0), total)) / total;
}

/** The review tab: the cache scan and its selection, the storage breakdown, and moving items to the Trash. */
export interface ReviewSlice {
  storageBreakdown: StorageBreakdown | null;
  scanResults: ScanResult[];
  totalCleanable: number;
  selectedPaths: Set<string>;
  expandedGroups: Set<string>;
  expandedItems: Set<string>;
  subDirCache: Map<string, SubDirInfo[]>;
  /** A scan runs (the review tab's or quick cleanup's); both refuse to start another. */
  scanning: boolean;
  scanProgress: number;
  deleting: boolean;
  pendingDelete: boolean;
  realOrphans: OrphanedApp[] | null;
  realUsage: AppUsageInfo[] | null;
  realSubView: RealSubView;
  realResult: string | null;
  folderAccessReady: boolean;
  /** The names of the orphan entries picked for moving. */
  orphanSelectedApps: Set<string>;
  /** The application being moved to the Trash. */
  trashingApp: string | null;
  moveToTrash(paths: string[]): Promise<DeleteResult[]>;
  loadBreakdown(): Promise<void>;
  handleRealScan(): Promise<void>;
  setFolderAccessReady(): void;
  toggleGroupOpen(category: string): void;
  toggleGroupSelection(category: string): void;
  toggleItem(path: string): void;
  toggleDrillDown(path: string): Promise<void>;
  handleRealDelete(): Promise<void>;
  showScanView(): void;
  showOrphans(): Promise<void>;
  showUsage(): Promise<void>;
  toggleOrphan(name: string): void;
  toggleAllOrphans(apps: OrphanedApp[]): void;
  handleDeleteOrphans(apps: OrphanedApp[]): Promise<void>;
  handleTrashApp(app: AppUsageInfo): Promise<void>;
  revealInFileManager(path: string): Promise<void>;
}

/** The last component of a path, as the confirmation lists the items. */
export function lastComponent(path: string): string {
  const trimmed = path.replace(/\/+$/, '');
  return trimmed.slice(trimmed.lastIndexOf('/') + 1) || path;
}

/** The move confirmation: the count, then the name of every item on its own line. */
function moveConfirmation(t: (key: 'audit.confirmMove', params: { count: number }) => string, paths: string[]) {
  return `${t('audit.confirmMove', { count: paths.length })}\n${paths.map(lastComponent).join('\n')}`;
}

const freedBy = (results: DeleteResult[]) => results.reduce((sum, r) => sum + r.freed_bytes, 0);
const movedCount = (results: DeleteResult[]) => results.filter((r) => r.success).length;

export const createReviewSlice: SliceCreator<ReviewSlice> = (set, get) => {
  let breakdownLoading = false;
  const busy = () => get().scanning || get().deleting;

  /** A view's list loads once; pressing its button again while loaded (or loading) only shows it. */
  async function loadView<K extends 'realOrphans' | 'realUsage'>(
    key: K,
    command: 'scan_orphaned_data' | 'scan_app_usage',
  ) {
    if (get()[key] !== null) return;
    set({ scanning: true });
    try {
      // Installed applications are named in the page's language where their entries say so.
      const list = await invoke<NonNullable<ReviewSlice[K]>>(command, command === 'scan_app_usage' ? { lang: get().lang } : {});
      set({ [key]: list } as Pick<ReviewSlice, K>);
    } catch (error) {
      logFailure(command, error);
      set({ operationError: get().t('chat.errorOrphanGeneral') });
    } finally {
      set({ scanning: false });
    }
  }

  return {
    storageBreakdown: null,
    scanResults: [],
    totalCleanable: 0,
    selectedPaths: new Set(),
    expandedGroups: new Set(),
    expandedItems: new Set(),
    subDirCache: new Map(),
    scanning: false,
    scanProgress: 0,
    deleting: false,
    pendingDelete: false,
    realOrphans: null,
    realUsage: null,
    realSubView: 'scan',
    realResult: null,
    folderAccessReady: readItem(KEYS.folderAccessPrepared) === '1',
    orphanSelectedApps: new Set(),
    trashingApp: null,

    async moveToTrash(paths) {
      const { t } = get();
      const unique = [...new Set(paths)];
      const results = await invoke<DeleteResult[]>('delete_items', { paths: unique, lang: get().lang });
      const failures = results.filter((r) => !r.success);
      if (failures.length > 0) set({ operationError: t('audit.partialFailure', { count: failures.length }) });
      if (!results.some((r) => r.success)) {
        const reasons = failures.map((r) => r.error).filter((e): e is string => !!e);
        throw new Error(`${t('audit.moveFailed')} ${reasons.join('; ')}`.trim());
      }
      set({
        scanResults: [],
        selectedPaths: new Set(),
        totalCleanable: 0,
        subDirCache: new Map(),
        expandedItems: new Set(),
        pendingDelete: false,
        storageBreakdown: null,
        realOrphans: null,
      });
      return results;
    },

    async loadBreakdown() {
      const s = get();
      if (s.demoMode || s.storageBreakdown || breakdownLoading) return;
      breakdownLoading = true;
      try {
        set({ storageBreakdown: await invoke<StorageBreakdown>('get_storage_breakdown') });
      } catch (error) {
        logFailure('get_storage_breakdown', error);
      } finally {
        breakdownLoading = false;
      }
    },

    async handleRealScan() {
      const s = get();
      if (s.scanning || s.moveRunning) return;
      set({ scanning: true, scanResults: [], selectedPaths: new Set(), totalCleanable: 0, realResult: null, scanProgress: 0 });
      // The timed curve runs until the native side reports how far its measuring is; native sides that report
      // nothing (and demo mode) keep it to the end.
      const timer = setInterval(() => {
        const next = Math.min(90, get().scanProgress + 2 + Math.random() * 8);
        set({ scanProgress: next });
        if (next >= 90) clearInterval(timer);
      }, SCAN_PROGRESS_INTERVAL);
      let answered = false;
      let stopListening: Unlisten | null = null;
      // Subscribed without waiting, so a slow subscription never holds the scan back; one that completes after
      // the answer is dropped at once.
      listen('sizing-progress', (payload) => {
        const percent = measuredPercent(payload, 'caches');
        if (answered || percent === null) return;
        clearInterval(timer);
        if (percent > get().scanProgress) set({ scanProgress: percent });
      })
        .then((stop) => (answered ? stop() : (stopListening = stop)))
        .catch((error: unknown) => logFailure('sizing-progress subscription', error));
      const endMeasuring = () => {
        answered = true;
        clearInterval(timer);
        stopListening?.();
      };
      try {
        // Which places to include depends on the home layout: a scan started before the page knew it waits.
        if (get().homeLayout === null) await get().loadPlatformInfo();
        const results = await invoke<ScanResult[]>('scan_caches', {
          lang: get().lang,
          includeUserFiles: extraPlacesIncluded(get()),
        });
        endMeasuring();
        set({
          scanProgress: 100,
          scanResults: results,
          totalCleanable: results.reduce((sum, r) => sum + r.size_bytes, 0),
          selectedPaths: new Set(safeCleanable(results).map((r) => r.path)),
          expandedGroups: new Set(),
        });
        await get().loadBreakdown();
      } catch (error) {
        endMeasuring();
        logFailure('scan_caches', error);
        set({ operationError: get().t('chat.scanFailed') });
      }
      await new Promise((resolve) => setTimeout(resolve, SCAN_COMPLETE_DELAY));
      set({ scanning: false, scanProgress: 0 });
    },

    setFolderAccessReady() {
      writeItem(KEYS.folderAccessPrepared, '1');
      set({ folderAccessReady: true });
    },

    toggleGroupOpen(category) {
      const next = new Set(get().expandedGroups);
      if (!next.delete(category)) next.add(category);
      set({ expandedGroups: next });
    },

    toggleGroupSelection(category) {
      const s = get();
      if (busy() || s.moveRunning) return;
      const paths = selectableItems(s.scanResults.filter((r) => r.category === category)).map((r) => r.path);
      if (paths.length === 0) return;
      const next = new Set(s.selectedPaths);
      if (paths.every((p) => next.has(p))) paths.forEach((p) => next.delete(p));
      else paths.forEach((p) => next.add(p));
      set({ selectedPaths: next, pendingDelete: false });
    },

    toggleItem(path) {
      const s = get();
      if (busy() || s.moveRunning) return;
      const item = s.scanResults.find((r) => r.path === path);
      if (!item || selectableItems([item]).length === 0) return;
      const next = new Set(s.selectedPaths);
      if (!next.delete(path)) next.add(path);
      set({ selectedPaths: next, pendingDelete: false });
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

    async handleRealDelete() {
      const s = get();
      const paths = [...s.selectedPaths];
      if (paths.length === 0 || s.moveRunning || s.deleting) return;
      if (!(await s.askConfirmation(moveConfirmation(s.t, paths)))) return;
      set({ deleting: true });
      try {
        await get().runCleaning(async () => {
          const results = await get().moveToTrash(paths);
          const freed = freedBy(results);
          set({
            scanResults: [],
            selectedPaths: new Set(),
            totalCleanable: 0,
            realResult: get().t('real.realResult', { count: movedCount(results), size: formatSize(freed) }),
          });
          return freed;
        });
      } finally {
        set({ deleting: false });
      }
    },

    showScanView() {
      if (!busy()) set({ realSubView: 'scan' });
    },

    async showOrphans() {
      if (busy()) return;
      set({ realSubView: 'orphans' });
      await loadView('realOrphans', 'scan_orphaned_data');
    },

    async showUsage() {
      if (busy()) return;
      set({ realSubView: 'usage' });
      await loadView('realUsage', 'scan_app_usage');
    },

    toggleOrphan(name) {
      const next = new Set(get().orphanSelectedApps);
      if (!next.delete(name)) next.add(name);
      set({ orphanSelectedApps: next });
    },

    toggleAllOrphans(apps) {
      const selected = get().orphanSelectedApps;
      const all = apps.length > 0 && apps.every((a) => selected.has(a.app_name));
      set({ orphanSelectedApps: all ? new Set() : new Set(apps.map((a) => a.app_name)) });
    },

    async handleDeleteOrphans(apps) {
      const s = get();
      const picked = apps.filter((a) => s.orphanSelectedApps.has(a.app_name));
      if (picked.length === 0 || s.moveRunning || s.deleting) return;
      const paths = picked.flatMap((a) => a.paths);
      if (!(await s.askConfirmation(moveConfirmation(s.t, paths)))) return;
      set({ deleting: true });
      try {
        await get().runCleaning(async () => {
          const results = await get().moveToTrash(paths);
          const freed = freedBy(results);
          const { t, appendChat } = get();
          set({ orphanSelectedApps: new Set() });
          appendChat(
            { type: 'delete-done', freed, count: movedCount(results) },
            nokiraSays(t('chat.orphanDeleteDone', { size: formatSize(freed) }), ['qr.searchUnused', 'qr.clean', 'qr.thanks']),
          );
          return freed;
        });
      } finally {
        set({ deleting: false });
      }
    },

    async handleTrashApp(app) {
      const s = get();
      if (s.moveRunning || s.deleting || s.trashingApp !== null) return;
      if (!(await s.askConfirmation(s.t('usage.trashConfirm', { name: app.name })))) return;
      set({ trashingApp: app.path });
      try {
        await invoke<string>('trash_app', { path: app.path });
        set({ realUsage: get().realUsage?.filter((a) => a.path !== app.path) ?? null });
      } catch (error) {
        logFailure('trash_app', error);
        set({ operationError: get().t('usage.trashFailed') });
      } finally {
        set({ trashingApp: null });
      }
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

/**
 * Whether the scan takes in the extra places (Downloads, the Trash, backups). On the macOS layout only once the
 * person has agreed in the access prompt; the xdg layout has no folder permission to ask for, so they are always
 * included there (and are review-only either way).
 */
export function extraPlacesIncluded(s: Pick<ReviewSlice, 'folderAccessReady'> & { homeLayout: HomeLayout | null }): boolean {
  return s.folderAccessReady || s.homeLayout === 'xdg';
}
