import { invoke } from '../../bridge';
import { logFailure } from '../../lib/log';
import type { SliceCreator } from '../../store/types';
import type { DeletionLogEntry, RestoreLogEntry, RestoreResult, TrashStatus } from '../../types';

/**
 * Putting back what a cleanup moved to the Trash: the deletion history, which original paths the Trash still
 * holds, the put-backs so far, and the move back itself. The cleaning undo and the deletion history both go
 * through here.
 */
export interface PutBackSlice {
  /** What trash_status last said of each original path asked about. */
  inTrash: Record<string, boolean>;
  /** The restore log, oldest first; null until loaded. */
  restoreLog: RestoreLogEntry[] | null;
  /** A put-back is running (putBack refuses re-entry). */
  putBackRunning: boolean;
  /** Newest first; null when the log cannot be read. */
  fetchDeletionLog(): Promise<DeletionLogEntry[] | null>;
  checkTrash(paths: string[]): Promise<void>;
  loadRestoreLog(): Promise<void>;
  /**
   * Puts back the newest Trash item of each path: one result per distinct path, in order. Rejects with the
   * native error when the Trash cannot be read (nothing moved) or another put-back is running. Afterwards
   * inTrash and the restore log follow what happened.
   */
  putBack(paths: string[]): Promise<RestoreResult[]>;
}

export const createPutBackSlice: SliceCreator<PutBackSlice> = (set, get) => ({
  inTrash: {},
  restoreLog: null,
  putBackRunning: false,

  async fetchDeletionLog() {
    try {
      const entries = await invoke<DeletionLogEntry[]>('get_deletion_log');
      return [...entries].reverse();
    } catch (error) {
      logFailure('get_deletion_log', error);
      return null;
    }
  },

  async checkTrash(paths) {
    if (paths.length === 0) return;
    try {
      const status = await invoke<TrashStatus[]>('trash_status', { paths });
      set({ inTrash: { ...get().inTrash, ...Object.fromEntries(status.map((s) => [s.path, s.in_trash])) } });
    } catch (error) {
      logFailure('trash_status', error);
    }
  },

  async loadRestoreLog() {
    try {
      set({ restoreLog: await invoke<RestoreLogEntry[]>('get_restore_log') });
    } catch (error) {
      logFailure('get_restore_log', error);
    }
  },

  async putBack(paths) {
    if (get().putBackRunning) throw new Error('a put-back is already running');
    const unique = [...new Set(paths)];
    set({ putBackRunning: true });
    try {
      const results = await invoke<RestoreResult[]>('restore_items', { paths: unique });
      // Another item from the same path may still lie in the Trash, so ask rather than guess.
      await get().checkTrash(unique);
      await get().loadRestoreLog();
      return results;
    } finally {
      set({ putBackRunning: false });
    }
  },
});
