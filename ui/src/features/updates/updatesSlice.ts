import { shell } from '../../bridge';
import { INITIAL_APP_VERSION } from '../../lib/constants';
import { logFailure } from '../../lib/log';
import type { SliceCreator } from '../../store/types';

export interface UpdateAvailable {
  version: string;
  body: string | null;
}

/** The running version, the offered update and its installation. */
export interface UpdatesSlice {
  appVersion: string;
  updateAvailable: UpdateAvailable | null;
  updateProgress: number | null;
  updateInstalling: boolean;
  updateError: boolean;
  loadVersion(): Promise<void>;
  checkForUpdate(): Promise<void>;
  /** Downloads and installs the offered update, then restarts; nothing happens without an offer. */
  handleUpdate(): Promise<void>;
}

export const createUpdatesSlice: SliceCreator<UpdatesSlice> = (set, get) => {
  // Only an update the shell offered in this store's life is installed.
  let offered = false;

  return {
    appVersion: INITIAL_APP_VERSION,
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
      return shell.checkUpdate().then(
        (update) => {
          if (!update) return;
          offered = true;
          set({ updateAvailable: { version: update.version, body: update.body ?? null } });
        },
        (e: unknown) => logFailure('update check', e),
      );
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
