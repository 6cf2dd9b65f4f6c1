import { errorText, invoke, listen, type Unlisten } from '../../bridge';
import { extraPlacesIncluded } from '../../features/scan/scanSlice';
import { SCAN_COMPLETE_DELAY, SCAN_PROGRESS_INTERVAL, SCAN_PROGRESS_MEASURED_MAX } from '../../lib/constants';
import { formatSize } from '../../lib/format';
import { pageText, type PageText } from '../../i18n';
import { logFailure } from '../../lib/log';
import { KEYS, readItem, writeItem } from '../../lib/persist';
import type { SliceCreator } from '../../store/types';
import type { AppScanResult, AppUsageInfo, OrphanedApp, ScanResult, StorageBreakdown } from '../../types';
import { movedCard, nokiraSays } from '../chat/messages';

export type RealSubView = 'scan' | 'orphans' | 'usage' | 'projects' | 'space';

/** The scans whose measuring the native side reports as `sizing-progress` events. */
export type SizingScan = 'caches' | 'orphaned-data' | 'app-usage' | 'projects' | 'space';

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

/** A leftovers search asked from the applications view, answered in that view. */
export interface AppLeftovers {
  /** The application's path, which names its row. */
  path: string;
  state: 'searching' | 'found' | 'failed';
  result: AppScanResult | null;
}

/** The review tab: the cache view with its scan bar and the disk pictures, the orphans and applications views. */
export interface ReviewSlice {
  storageBreakdown: StorageBreakdown | null;
  scanProgress: number;
  /** The native side has reported how far its measuring is; until then the bar shows no figure. */
  scanMeasured: boolean;
  realOrphans: OrphanedApp[] | null;
  realUsage: AppUsageInfo[] | null;
  realSubView: RealSubView;
  realResult: PageText | null;
  folderAccessReady: boolean;
  /** The names of the orphan entries picked for moving (in the review tab's list or the chat's card). */
  orphanSelectedApps: Set<string>;
  appLeftovers: AppLeftovers | null;
  /** Looks for what an application left behind and shows it under its row in the applications view. */
  findAppLeftovers(app: AppUsageInfo): Promise<void>;
  /** The application being moved to the Trash. */
  trashingApp: string | null;
  loadBreakdown(): Promise<void>;
  handleRealScan(): Promise<void>;
  setFolderAccessReady(): void;
  handleRealDelete(): Promise<void>;
  showScanView(): void;
  showOrphans(): Promise<void>;
  showUsage(): Promise<void>;
  /** The projects view; its first showing scans. */
  showProjects(): Promise<void>;
  /** The space view; its first showing measures the home folder. */
  showSpace(): Promise<void>;
  /** The applications list is named in the page's language: after a change of it, asked again when shown. */
  reloadUsage(): Promise<void>;
  toggleOrphan(name: string): void;
  toggleAllOrphans(apps: OrphanedApp[]): void;
  clearOrphanSelection(): void;
  handleDeleteOrphans(apps: OrphanedApp[]): Promise<void>;
  handleTrashApp(app: AppUsageInfo): Promise<void>;
  /** The disk picture and the orphans are measured again when next shown (after a move). */
  forgetMeasured(): void;
  /** Shows these figures in place of measured ones (demo mode's sample). */
  showMeasured(breakdown: StorageBreakdown, orphans: OrphanedApp[]): void;
  /** Nothing measured or listed: every view asks again when shown. */
  resetMeasured(): void;
}

export const createReviewSlice: SliceCreator<ReviewSlice> = (set, get) => {
  let breakdownLoading = false;
  const busy = () => get().scanning || get().moveRunning;

  /** A view's list loads once; pressing its button again while loaded (or loading) only shows it. */
  async function loadView<K extends 'realOrphans' | 'realUsage'>(
    key: K,
    command: 'scan_orphaned_data' | 'scan_app_usage',
  ) {
    if (get()[key] !== null) return;
    try {
      // Installed applications are named in the page's language where their entries say so.
      const args = command === 'scan_app_usage' ? { lang: get().lang } : {};
      await get().whileScanning(async () => {
        const list = await invoke<NonNullable<ReviewSlice[K]>>(command, args);
        set({ [key]: list } as Pick<ReviewSlice, K>);
      });
    } catch (error) {
      logFailure(command, error);
      get().setOperationError(pageText(command === 'scan_app_usage' ? 'chat.usageFailed' : 'chat.errorOrphanGeneral'));
    }
  }

  /** The cache scan with its bar; the bar follows the native measuring where it reports, else a timed curve. */
  async function scanWithProgress() {
    set({ realResult: null, scanProgress: 0, scanMeasured: false });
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
      set({ scanMeasured: true });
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
      set({ scanProgress: 100 });
      get().showScan(results);
      if (results.length === 0) set({ realResult: pageText('real.nothingToClean') });
      await get().loadBreakdown();
    } catch (error) {
      endMeasuring();
      logFailure('scan_caches', error);
      get().setOperationError(pageText('chat.scanFailed'));
    }
    await new Promise((resolve) => setTimeout(resolve, SCAN_COMPLETE_DELAY));
  }

  return {
    storageBreakdown: null,
    scanProgress: 0,
    scanMeasured: false,
    realOrphans: null,
    realUsage: null,
    realSubView: 'scan',
    realResult: null,
    folderAccessReady: readItem(KEYS.folderAccessPrepared) === '1',
    orphanSelectedApps: new Set(),
    trashingApp: null,
    appLeftovers: null,

    async findAppLeftovers(app) {
      if (get().appLeftovers?.state === 'searching') return;
      set({ appLeftovers: { path: app.path, state: 'searching', result: null } });
      get().clearAppRemnantSelection();
      try {
        const result = await invoke<AppScanResult>('scan_app_remnants', { query: app.name, lang: get().lang });
        if (get().appLeftovers?.path === app.path) set({ appLeftovers: { path: app.path, state: 'found', result } });
      } catch (error) {
        logFailure('scan_app_remnants', error);
        if (get().appLeftovers?.path === app.path) set({ appLeftovers: { path: app.path, state: 'failed', result: null } });
      }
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
      if (busy()) return;
      get().clearScan();
      try {
        await get().whileScanning(scanWithProgress);
      } finally {
        set({ scanProgress: 0 });
      }
    },

    setFolderAccessReady() {
      writeItem(KEYS.folderAccessPrepared, '1');
      set({ folderAccessReady: true });
    },

    async handleRealDelete() {
      await get().moveItems({
        paths: [...get().selectedPaths],
        onMoved: ({ count, freed }) => set({ realResult: pageText('real.realResult', { count, size: formatSize(freed) }) }),
      });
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

    async showProjects() {
      if (busy()) return;
      set({ realSubView: 'projects' });
      await get().loadProjects();
    },

    async showSpace() {
      if (busy()) return;
      set({ realSubView: 'space' });
      await get().loadSpace();
    },

    async reloadUsage() {
      if (get().realUsage === null || busy()) return;
      set({ realUsage: null });
      if (get().realSubView === 'usage') await loadView('realUsage', 'scan_app_usage');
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

    clearOrphanSelection() {
      set({ orphanSelectedApps: new Set() });
    },

    async handleDeleteOrphans(apps) {
      const picked = apps.filter((a) => get().orphanSelectedApps.has(a.app_name));
      await get().moveItems({
        paths: picked.flatMap((a) => a.paths),
        onMoved: (moved) => {
          set({ orphanSelectedApps: new Set() });
          get().appendChat(
            movedCard(moved),
            nokiraSays({ text: get().t('chat.orphanDeleteDone', { size: formatSize(moved.freed) }), says: pageText('chat.orphanDeleteDone', { size: formatSize(moved.freed) }) }, ['qr.searchUnused', 'qr.clean', 'qr.thanks']),
          );
        },
      });
      // The move dropped the list; the panel that asked shows the new one rather than going blank.
      if (get().realSubView === 'orphans' && get().realOrphans === null) await loadView('realOrphans', 'scan_orphaned_data');
    },

    async handleTrashApp(app) {
      const s = get();
      if (s.moveRunning || s.trashingApp !== null) return;
      if (!(await s.askConfirmation(s.t('usage.trashConfirm', { name: app.name })))) return;
      set({ trashingApp: app.path });
      try {
        await invoke<string>('trash_app', { path: app.path });
        set({ realUsage: get().realUsage?.filter((a) => a.path !== app.path) ?? null });
      } catch (error) {
        logFailure('trash_app', error);
        get().setOperationError(pageText('usage.trashFailed', undefined, [errorText(error)].filter(Boolean)));
      } finally {
        set({ trashingApp: null });
      }
    },

    forgetMeasured() {
      // What a leftovers search found may have just moved.
      set({ storageBreakdown: null, realOrphans: null, appLeftovers: null });
    },

    showMeasured(breakdown, orphans) {
      set({ storageBreakdown: breakdown, realOrphans: orphans });
    },

    resetMeasured() {
      set({ storageBreakdown: null, realOrphans: null, realUsage: null, appLeftovers: null });
    },
  };
};
