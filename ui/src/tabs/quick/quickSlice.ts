import { invoke } from '../../bridge';
import { formatSize, utcDay } from '../../lib/format';
import { logFailure } from '../../lib/log';
import { KEYS, readItem, writeItem } from '../../lib/persist';
import { safeCleanable } from '../../lib/reviewOnly';
import type { SliceCreator } from '../../store/types';
import type { LastQuickClean, RestoreResult, ScanResult } from '../../types';

/** Quick cleanup: the switch that scans, confirms and moves the safe items in one go. */
export interface QuickSlice {
  tonikakuOn: boolean;
  quickResult: string | null;
  lastQuickClean: LastQuickClean | null;
  /** What the last quick cleanup moved, for the result screen's undo; empty once undone or dismissed. */
  quickMoved: string[];
  /** The undo's own message, shown in place of the result once it has run. */
  quickUndoResult: string | null;
  pressQuickSwitch(): Promise<void>;
  runQuickClean(): Promise<void>;
  /** Puts back everything the last quick cleanup moved. */
  undoQuickClean(): Promise<void>;
}

export function parseLastQuickClean(raw: string | null): LastQuickClean | null {
  if (raw === null) return null;
  try {
    const v = JSON.parse(raw) as Partial<LastQuickClean> | null;
    if (v && typeof v.date === 'string' && typeof v.count === 'number' && typeof v.freed === 'number') {
      return { date: v.date, count: v.count, freed: v.freed };
    }
  } catch {
    // Unreadable: shown as absent.
  }
  return null;
}

export const createQuickSlice: SliceCreator<QuickSlice> = (set, get) => ({
  tonikakuOn: false,
  quickResult: null,
  lastQuickClean: parseLastQuickClean(readItem(KEYS.lastQuickClean)),
  quickMoved: [],
  quickUndoResult: null,

  async pressQuickSwitch() {
    const s = get();
    // While a move runs the switch sits under the overlay but can keep the keyboard focus: turning it off then
    // would leave it off beside the result the run is about to show.
    if (s.scanning || s.moveRunning) return;
    if (s.tonikakuOn) {
      set({ tonikakuOn: false, quickResult: null, quickMoved: [], quickUndoResult: null });
      return;
    }
    set({ tonikakuOn: true });
    await get().runQuickClean();
  },

  async runQuickClean() {
    if (get().moveRunning) return;
    const { t } = get();
    set({ scanning: true, quickResult: null, quickMoved: [], quickUndoResult: null, operationError: null });
    let scan: ScanResult[];
    try {
      scan = await invoke<ScanResult[]>('scan_caches', { lang: get().lang, includeUserFiles: false });
    } catch (error) {
      logFailure('scan_caches', error);
      set({ scanning: false, operationError: t('chat.scanFailed'), tonikakuOn: false });
      return;
    }
    const items = safeCleanable(scan);
    set({ scanning: false });
    if (items.length === 0) {
      const unreadable = scan.some((r) => r.size_bytes === 0);
      set({ quickResult: t(unreadable ? 'chat.scanFailed' : 'tonikaku.empty') });
      return;
    }
    const sum = items.reduce((total, r) => total + r.size_bytes, 0);
    const text =
      `${t('audit.confirmMove', { count: items.length })} · ${formatSize(sum)}\n` +
      items.map((r) => r.description).join('\n');
    if (!(await get().askConfirmation(text))) {
      set({ tonikakuOn: false });
      return;
    }
    await get().runCleaning(async () => {
      const results = await get().moveToTrash(items.map((r) => r.path));
      const freed = results.reduce((total, r) => total + r.freed_bytes, 0);
      const count = results.filter((r) => r.success).length;
      set({
        quickResult: t('tonikaku.result', { count, size: formatSize(freed) }),
        // Demo moves are make-believe: there is nothing in the Trash to put back.
        quickMoved: get().demoMode ? [] : results.filter((r) => r.success).map((r) => r.path),
      });
      if (!get().demoMode) {
        const record = { date: utcDay(new Date()), count, freed };
        writeItem(KEYS.lastQuickClean, JSON.stringify(record));
        set({ lastQuickClean: record });
      }
      return freed;
    });
  },

  async undoQuickClean() {
    const { quickMoved, t } = get();
    if (quickMoved.length === 0 || get().putBackRunning || get().moveRunning) return;
    set({ operationError: null });
    let results: RestoreResult[];
    try {
      results = await get().putBack(quickMoved);
    } catch (error) {
      logFailure('restore_items', error);
      const reason = error instanceof Error ? error.message : String(error);
      set({ operationError: `${t('putback.failed')} ${reason}`.trim() });
      return;
    }
    const count = results.filter((r) => r.success).length;
    const failures = results.length - count;
    // The undo is spent either way: what failed stays in the Trash, where the history can still reach it.
    set({ quickMoved: [], quickUndoResult: t('putback.result', { count }) });
    if (failures > 0) set({ operationError: t('putback.partialFailure', { count: failures }) });
    if (count > 0) {
      void get().refreshDiskInfo();
    }
  },
});
