import { errorText, invoke } from '../../bridge';
import { pageText } from '../../i18n';
import { logFailure } from '../../lib/log';
import { totalSize } from '../../lib/sizes';
import type { SliceCreator } from '../../store/types';
import { lastComponent } from '../../lib/pathLabel';
import { summarizePutBack, type PutBackSummary } from '../../lib/putbackSummary';
import type { DeleteResult, RestoreResult } from '../../types';

export interface CleaningResult {
  freed: number;
  /** -1 when the new free space is unknown. */
  newFree: number;
}

/** What one move did. */
export interface Moved {
  results: DeleteResult[];
  freed: number;
  /** The items that went to the Trash. */
  count: number;
  /** What an undo may put back: the paths moved, none in demo mode (nothing is in the Trash then). */
  undoable: string[];
}

/** One item as the confirmation lists it; size null when the screen does not know it. */
export interface ConfirmItem {
  path: string;
  size: number | null;
}

export interface MoveRequest {
  paths: string[];
  /** Sizes the screen knows beyond the last scan's (a remnant, an orphan's folder). */
  sizes?: Record<string, number>;
  /** The dialog's text; the count and each item's name unless given. null: the person has said yes already. */
  question?: string | null;
  /** What the screen makes of a move that went through; runs before the result is shown. */
  onMoved?(moved: Moved): void;
}

/** How a move request ended: moved (some or all), declined in the dialog, refused (nothing to move, or a move running) or failed. */
export type MoveOutcome = 'moved' | 'declined' | 'refused' | 'failed';

/**
 * Moving items to the Trash, the one way every screen does it: the confirmation dialog, the move, the cleaning
 * overlay with its result, and the undo that puts the items back.
 */
export interface CleaningSlice {
  /** The open dialog's text. */
  confirmation: string | null;
  /** The items the open dialog lists, each with its path and size; empty when its text says it all. */
  confirmationItems: ConfirmItem[];
  cleaningPhase: 'cleaning' | 'done' | null;
  cleaningResult: CleaningResult | null;
  /** A move is running; no other starts meanwhile. */
  moveRunning: boolean;
  /** Opens the dialog; a dialog already open is answered no. */
  askConfirmation(text: string, items?: ConfirmItem[]): Promise<boolean>;
  answerConfirmation(confirmed: boolean): void;
  moveItems(request: MoveRequest): Promise<MoveOutcome>;
  dismissCleaning(): void;
  /**
   * Puts back what a move took and says item by item what happened; null when nothing could be tried (the
   * banner says why).
   */
  undoMove(paths: string[]): Promise<PutBackSummary | null>;
}

const freedBy = (results: DeleteResult[]) => totalSize(results, 'freed_bytes');
const movedCount = (results: { success: boolean }[]) => results.filter((r) => r.success).length;

export { lastComponent };

/** Nothing moved; the native side's reasons are kept to be shown in the page's language. */
class MoveFailed extends Error {
  constructor(readonly reasons: string[]) {
    super(reasons.join('; '));
  }
}

export const createCleaningSlice: SliceCreator<CleaningSlice> = (set, get) => {
  // Not rendered, so held per store instance rather than in the state.
  let pendingConfirmation: ((confirmed: boolean) => void) | null = null;

  /** Each item with the size the screen or the last scan knows. */
  const confirmItems = (paths: string[], sizes: Record<string, number> = {}): ConfirmItem[] => {
    const scanned = new Map(get().scanResults.map((r) => [r.path, r.size_bytes]));
    return [...new Set(paths)].map((path) => ({ path, size: sizes[path] ?? scanned.get(path) ?? null }));
  };

  /** Moves each path once; rejects with the reasons when nothing moved, and says in the banner what did not. */
  async function moveToTrash(paths: string[]): Promise<DeleteResult[]> {
    const { lang, setOperationError } = get();
    const results = await invoke<DeleteResult[]>('delete_items', { paths: [...new Set(paths)], lang });
    const failures = results.filter((r) => !r.success);
    if (failures.length > 0) setOperationError(pageText('audit.partialFailure', { count: failures.length }));
    if (!results.some((r) => r.success)) {
      throw new MoveFailed(failures.map((r) => r.error).filter((e): e is string => !!e));
    }
    // What was listed and measured before the move is out of date now, so nothing moved is offered again.
    const s = get();
    s.clearScan();
    s.forgetMeasured();
    s.withdrawOffer();
    return results;
  }

  return {
    confirmation: null,
    confirmationItems: [],
    cleaningPhase: null,
    cleaningResult: null,
    moveRunning: false,

    askConfirmation(text, items = []) {
      pendingConfirmation?.(false);
      return new Promise<boolean>((resolve) => {
        pendingConfirmation = resolve;
        set({ confirmation: text, confirmationItems: items });
      });
    },

    answerConfirmation(confirmed) {
      const resolve = pendingConfirmation;
      pendingConfirmation = null;
      set({ confirmation: null, confirmationItems: [] });
      resolve?.(confirmed);
    },

    async moveItems({ paths, sizes, question, onMoved }) {
      if (paths.length === 0 || get().moveRunning) return 'refused';
      if (question !== null) {
        const items = confirmItems(paths, sizes);
        const text = question ?? get().t('audit.confirmMove', { count: items.length });
        if (!(await get().askConfirmation(text, items))) return 'declined';
      }
      // A move may have started while the dialog was open.
      if (get().moveRunning) return 'refused';
      set({ moveRunning: true, cleaningPhase: 'cleaning', cleaningResult: null });
      get().setOperationError(null);
      try {
        const results = await moveToTrash(paths);
        const moved: Moved = {
          results,
          freed: freedBy(results),
          count: movedCount(results),
          undoable: get().demoMode ? [] : results.filter((r) => r.success).map((r) => r.path),
        };
        onMoved?.(moved);
        const info = await get().refreshDiskInfo();
        set({ cleaningResult: { freed: moved.freed, newFree: info ? info.free_bytes : -1 }, cleaningPhase: 'done' });
        return 'moved';
      } catch (error) {
        const reasons = error instanceof MoveFailed ? error.reasons : [errorText(error)];
        get().setOperationError(pageText('audit.moveFailed', undefined, reasons.filter(Boolean)));
        set({ cleaningPhase: null, cleaningResult: null });
        return 'failed';
      } finally {
        set({ moveRunning: false });
      }
    },

    dismissCleaning() {
      set({ cleaningPhase: null, cleaningResult: null });
    },

    async undoMove(paths) {
      const s = get();
      if (paths.length === 0 || s.putBackRunning || s.moveRunning) return null;
      s.setOperationError(null);
      let results: RestoreResult[];
      try {
        results = await s.putBack(paths);
      } catch (error) {
        logFailure('restore_items', error);
        s.setOperationError(pageText('putback.failed', undefined, [errorText(error)].filter(Boolean)));
        return null;
      }
      // What stayed behind is listed with the summary itself, each with its reason, not in the banner.
      const summary = summarizePutBack(paths, results);
      if (summary.restored > 0) void s.refreshDiskInfo();
      return summary;
    },
  };
};
