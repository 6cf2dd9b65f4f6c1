import { errorText, shell } from '../../bridge';
import { INITIAL_APP_VERSION } from '../../lib/constants';
import { logFailure } from '../../lib/log';
import type { SliceCreator } from '../../store/types';

export interface UpdateAvailable {
  version: string;
  body: string | null;
}

/**
 * Where a check the user asked for stands: none asked, under way, no newer version, or failed (the update site
 * could not be reached, or its answer could not be read). An offered update is `updateAvailable`.
 */
export type UpdateCheck = 'idle' | 'checking' | 'upToDate' | 'unreachable' | 'failed';

/** The running version, the offered update and its installation. */
export interface UpdatesSlice {
  appVersion: string;
  updateCheck: UpdateCheck;
  updateAvailable: UpdateAvailable | null;
  updateProgress: number | null;
  updateInstalling: boolean;
  updateError: boolean;
  loadVersion(): Promise<void>;
  /** The check at start-up: an update found is offered; a failure is only logged. */
  checkForUpdate(): Promise<void>;
  /** The user's "check now": its outcome, a failure included, is shown. */
  checkForUpdateNow(): Promise<void>;
  /** Downloads and installs the offered update, then restarts; nothing happens without an offer. */
  handleUpdate(): Promise<void>;
}

export const createUpdatesSlice: SliceCreator<UpdatesSlice> = (set, get) => {
  // Only an update the shell offered in this store's life is installed.
  let offered = false;

  /** Asks the shell; an answer replaces what an earlier check offered. */
  async function ask(): Promise<void> {
    const update = await shell.checkUpdate();
    offered = !!update;
    set({ updateAvailable: update ? { version: update.version, body: update.body ?? null } : null });
  }

  return {
    appVersion: INITIAL_APP_VERSION,
    updateCheck: 'idle',
    updateAvailable: null,
    updateProgress: null,
    updateInstalling: false,
    updateError: false,

    loadVersion() {
      return shell.version().then(
        (version) => set({ appVersion: String(version) }),
        (e: unknown) => logFailure('version query', e),
      );
    },

    checkForUpdate() {
      return ask().catch((e: unknown) => logFailure('update check', e));
    },

    async checkForUpdateNow() {
      const s = get();
      if (s.updateCheck === 'checking' || s.updateInstalling || s.updateProgress !== null) return;
      set({ updateCheck: 'checking' });
      try {
        await ask();
        set({ updateCheck: get().updateAvailable ? 'idle' : 'upToDate' });
      } catch (error) {
        logFailure('update check', error);
        // The native side says "cannot reach the update site" when no answer came at all (offline, say).
        set({ updateCheck: errorText(error).includes('cannot reach') ? 'unreachable' : 'failed' });
      }
    },

    async handleUpdate() {
      if (!offered || get().updateInstalling) return;
      set({ updateError: false, updateProgress: 0 });
      let length = 0;
      let downloaded = 0;
      try {
        await shell.installUpdate((progress) => {
          if (progress.event === 'Started') {
            length = progress.data?.contentLength ?? 0;
          } else if (progress.event === 'Progress') {
            downloaded += progress.data?.chunkLength ?? 0;
            if (length > 0) set({ updateProgress: Math.round((downloaded / length) * 100) });
          } else if (progress.event === 'Finished') {
            set({ updateInstalling: true });
          }
        });
        await shell.restart();
      } catch (error) {
        logFailure('update', error);
        set({ updateError: true, updateProgress: null, updateInstalling: false });
      }
    },
  };
};
