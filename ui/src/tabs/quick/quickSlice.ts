import { invoke } from '../../bridge';
import { pageText, type PageText } from '../../i18n';
import { formatSize, utcDay } from '../../lib/format';
import { logFailure } from '../../lib/log';
import { KEYS, readItem, writeItem } from '../../lib/persist';
import { safeCleanable } from '../../lib/reviewOnly';
import { totalSize } from '../../lib/sizes';
import type { PutBackSummary } from '../../lib/putbackSummary';
import type { SliceCreator } from '../../store/types';
import type { LastQuickClean, ScanResult } from '../../types';

/** Quick cleanup: the switch that scans, confirms and moves the safe items in one go. */
export interface QuickSlice {
  tonikakuOn: boolean;
  quickResult: PageText | null;
  lastQuickClean: LastQuickClean | null;
  /** What the last quick cleanup moved, for the result screen's undo; empty once undone or dismissed. */
  quickMoved: string[];
  /** What the undo did, item by item; shown in place of the result once it has run. */
  quickUndo: PutBackSummary | null;
  pressQuickSwitch(): Promise<void>;
  runQuickClean(): Promise<void>;
  /** Puts back everything the last quick cleanup moved. */
  undoQuickClean(): Promise<void>;
  /** Tries again the items the undo could not put back. */
  retryQuickUndo(): Promise<void>;
}

export function parseLastQuickClean(raw: string | null): LastQuickClean | null {
  if (raw === null) return null;
  try {
    const v = JSON.parse(raw) as Partial<LastQuickClean> | null;
    if (v && typeof v.date === 'string' && typeof v.count === 'number' && typeof v.freed === 'number') {
      const putBack = typeof v.putBack === 'number' && v.putBack > 0 ? Math.min(v.putBack, v.count) : 0;
      return putBack > 0 ? { date: v.date, count: v.count, freed: v.freed, putBack } : { date: v.date, count: v.count, freed: v.freed };
    }
  } catch {
    // Unreadable: shown as absent.
  }
  return null;
}

export const createQuickSlice: SliceCreator<QuickSlice> = (set, get) => {
  /** The record of the last cleanup counts what was put back since, so that it no longer claims it all cleaned. */
  function noteQuickPutBack(restored: number) {
    const last = get().lastQuickClean;
    if (!last || restored <= 0 || get().demoMode) return;
    const record: LastQuickClean = { ...last, putBack: Math.min(last.count, (last.putBack ?? 0) + restored) };
    writeItem(KEYS.lastQuickClean, JSON.stringify(record));
    set({ lastQuickClean: record });
  }

  return {
  tonikakuOn: false,
  quickResult: null,
  lastQuickClean: parseLastQuickClean(readItem(KEYS.lastQuickClean)),
  quickMoved: [],
  quickUndo: null,

  async pressQuickSwitch() {
    const s = get();
    // While a move runs the switch sits under the overlay but can keep the keyboard focus: turning it off then
    // would leave it off beside the result the run is about to show.
    if (s.scanning || s.moveRunning) return;
    if (s.tonikakuOn) {
      set({ tonikakuOn: false, quickResult: null, quickMoved: [], quickUndo: null });
      return;
    }
    set({ tonikakuOn: true });
    await get().runQuickClean();
  },

  async runQuickClean() {
    if (get().moveRunning) return;
    const { t } = get();
    set({ quickResult: null, quickMoved: [], quickUndo: null });
    get().setOperationError(null);
    let scan: ScanResult[];
    try {
      scan = await get().whileScanning(() => invoke<ScanResult[]>('scan_caches', { lang: get().lang, includeUserFiles: false }));
    } catch (error) {
      logFailure('scan_caches', error);
      get().setOperationError(pageText('chat.scanFailed'));
      set({ tonikakuOn: false });
      return;
    }
    const items = safeCleanable(scan);
    if (items.length === 0) {
      const unreadable = scan.some((r) => r.size_bytes === 0);
      // Nothing ran, so the switch does not stay on as if a cleanup had.
      set({ quickResult: pageText(unreadable ? 'chat.scanFailed' : 'tonikaku.empty'), tonikakuOn: false });
      return;
    }
    const question = `${t('audit.confirmMove', { count: items.length })} · ${formatSize(totalSize(items))}`;
    const outcome = await get().moveItems({
      paths: items.map((r) => r.path),
      sizes: Object.fromEntries(items.map((r) => [r.path, r.size_bytes])),
      question,
      onMoved: ({ count, freed, undoable }) => {
        set({ quickResult: pageText('tonikaku.result', { count, size: formatSize(freed) }), quickMoved: undoable });
        // Demo moves are make-believe: the record of the last cleanup stays as it was.
        if (!get().demoMode) {
          const record = { date: utcDay(new Date()), count, freed };
          writeItem(KEYS.lastQuickClean, JSON.stringify(record));
          set({ lastQuickClean: record });
        }
      },
    });
    if (outcome === 'declined') set({ tonikakuOn: false });
  },

  async undoQuickClean() {
    const asked = get().quickMoved;
    const summary = await get().undoMove(asked);
    if (summary === null) return;
    // What failed stays offered for another try; the history can also reach it later.
    set({ quickMoved: summary.failed.map((f) => f.path), quickUndo: summary, tonikakuOn: false });
    noteQuickPutBack(summary.restored);
  },

  async retryQuickUndo() {
    const before = get().quickUndo;
    const asked = get().quickMoved;
    if (!before || asked.length === 0) return;
    const again = await get().undoMove(asked);
    if (again === null) return;
    set({
      quickMoved: again.failed.map((f) => f.path),
      quickUndo: { total: before.total, restored: before.restored + again.restored, failed: again.failed },
    });
    noteQuickPutBack(again.restored);
  },
};
};
