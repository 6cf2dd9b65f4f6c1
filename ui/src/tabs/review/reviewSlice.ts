import { invoke, listen, type Unlisten } from '../../bridge';
import { SCAN_COMPLETE_DELAY, SCAN_PROGRESS_INTERVAL, SCAN_PROGRESS_MEASURED_MAX } from '../../lib/constants';
import { logFailure } from '../../lib/log';
import { KEYS, readItem, writeItem } from '../../lib/persist';
import { safeCleanable } from '../../lib/reviewOnly';
import type { SliceCreator } from '../../store/types';
import type { AppUsageInfo, DeleteResult, OrphanedApp, ScanResult, StorageBreakdown, SubDirInfo } from '../../types';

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
  moveToTrash(paths: string[]): Promise<DeleteResult[]>;
  loadBreakdown(): Promise<void>;
  handleRealScan(): Promise<void>;
  setFolderAccessReady(): void;
}

export const createReviewSlice: SliceCreator<ReviewSlice> = (set, get) => {
  let breakdownLoading = false;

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
        const results = await invoke<ScanResult[]>('scan_caches', {
          lang: get().lang,
          includeUserFiles: get().folderAccessReady,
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
  };
};
