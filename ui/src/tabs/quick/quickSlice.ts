import { invoke } from '../../bridge';
import { formatSize, utcDay } from '../../lib/format';
import { logFailure } from '../../lib/log';
import { KEYS, readItem, writeItem } from '../../lib/persist';
import { safeCleanable } from '../../lib/reviewOnly';
import { totalSize } from '../../lib/sizes';
import type { SliceCreator } from '../../store/types';
import type { LastQuickClean, ScanResult } from '../../types';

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
    set({ quickResult: null, quickMoved: [], quickUndoResult: null });
    get().setOperationError(null);
    let scan: ScanResult[];
    try {
      scan = await get().whileScanning(() => invoke<ScanResult[]>('scan_caches', { lang: get().lang, includeUserFiles: false }));
    } catch (error) {
      logFailure('scan_caches', error);
      get().setOperationError(t('chat.scanFailed'));
      set({ tonikakuOn: false });
      return;
    }
    const items = safeCleanable(scan);
    if (items.length === 0) {
      const unreadable = scan.some((r) => r.size_bytes === 0);
      set({ quickResult: t(unreadable ? 'chat.scanFailed' : 'tonikaku.empty') });
      return;
    }
    const question =
      `${t('audit.confirmMove', { count: items.length })} · ${formatSize(totalSize(items))}\n` +
      items.map((r) => r.description).join('\n');
    const outcome = await get().moveItems({
      paths: items.map((r) => r.path),
      question,
      onMoved: ({ count, freed, undoable }) => {
        set({ quickResult: t('tonikaku.result', { count, size: formatSize(freed) }), quickMoved: undoable });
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
    const count = await get().undoMove(get().quickMoved);
    // The undo is spent either way: what failed stays in the Trash, where the history can still reach it.
    if (count !== null) set({ quickMoved: [], quickUndoResult: get().t('putback.result', { count }) });
  },
});
