import { invoke, invokeNative } from '../bridge';
import { pickLanguage, translate, type HomeLayout, type Lang, type MessageKey, type PageText, type Params } from '../i18n';
import { appendHistorySample, parseHistory } from '../lib/history';
import { logFailure } from '../lib/log';
import { KEYS, readItem, removeItem, writeItem } from '../lib/persist';
import type { DiskInfo, HistorySample, PlatformInfo } from '../types';
import type { SliceCreator } from './types';

export type TabId = 'ohanashi' | 'real' | 'tonikaku' | 'settings';
export const TABS: TabId[] = ['ohanashi', 'real', 'tonikaku', 'settings'];
export type OnboardStep = 0 | 1 | 2 | 3;

/** The page frame: language, home layout, tab, onboarding, the disk's totals and their history, the error banner. */
export interface ShellSlice {
  lang: Lang;
  /** How the home folder is laid out, once the native side has said; null until then or when it cannot say. */
  homeLayout: HomeLayout | null;
  /** The home folder's path when the native side says it; paths under it are shown starting with `~`. */
  homePath: string | null;
  tab: TabId;
  onboardStep: OnboardStep;
  diskInfo: DiskInfo | null;
  storageHistory: HistorySample[];
  /** The banner's text, kept as a key so that it follows a change of language. */
  operationError: PageText | null;
  t(key: MessageKey, params?: Params): string;
  setTab(tab: TabId): void;
  setLanguage(lang: Lang): void;
  setOperationError(text: PageText | null): void;
  recordDiskInfo(info: DiskInfo): void;
  /** Asks the disk's totals and records them; null (and a log line) when the question fails. */
  refreshDiskInfo(): Promise<DiskInfo | null>;
  /** A sign-in on the welcome step: the name step opens, with the account's name when it has one. */
  startNameStep(name: string | null): void;
  submitName(name: string): void;
  finishOnboarding(): void;
  /** The main screen without storing that onboarding is done (demo mode). */
  skipOnboarding(): void;
  /** Back to the frame as stored: onboarding as far as it went, the disk asked again where it is shown. */
  restoreFrame(): void;
  startupQueries(): Promise<void>;
  loadPlatformInfo(): Promise<void>;
}

function initialStep(): OnboardStep {
  if (readItem(KEYS.onboarded) !== null) return 3;
  if (readItem(KEYS.onboardProgress) === '2') return 2;
  return 0;
}

function browserLanguage(): string | undefined {
  return typeof navigator === 'undefined' ? undefined : navigator.language;
}

export const createShellSlice: SliceCreator<ShellSlice> = (set, get) => {
  // Not rendered, so held per store instance rather than in the state.
  let platformLoading: Promise<void> | null = null;
  const t = (key: MessageKey, params?: Params) => translate(get().lang, key, params, undefined, get().homeLayout);

  return {
    lang: pickLanguage(readItem(KEYS.appLanguage), browserLanguage()),
    homeLayout: null,
    homePath: null,
    tab: 'real',
    onboardStep: initialStep(),
    diskInfo: null,
    storageHistory: parseHistory(readItem(KEYS.storageHistory)),
    operationError: null,
    t,

    setTab(tab) {
      set({ tab });
      const s = get();
      if (tab === 'real' && s.folderAccessReady && !s.storageBreakdown) void s.loadBreakdown();
    },

    setLanguage(lang) {
      set({ lang });
      writeItem(KEYS.appLanguage, lang);
    },

    setOperationError(text) {
      set({ operationError: text });
    },

    async refreshDiskInfo() {
      try {
        const info = await invoke<DiskInfo>('get_disk_info');
        get().recordDiskInfo(info);
        return info;
      } catch (error) {
        logFailure('get_disk_info', error);
        return null;
      }
    },

    recordDiskInfo(info) {
      set({ diskInfo: info });
      if (get().demoMode) return;
      const next = appendHistorySample(get().storageHistory, info, new Date());
      if (next) {
        set({ storageHistory: next });
        writeItem(KEYS.storageHistory, JSON.stringify(next));
      }
    },

    startNameStep(name) {
      if (name !== null) get().setUserName(name);
      set({ onboardStep: 1 });
    },

    submitName(name) {
      if (!get().saveUserName(name)) return;
      writeItem(KEYS.onboardProgress, '2');
      set({ onboardStep: 2 });
    },

    finishOnboarding() {
      writeItem(KEYS.onboarded, '1');
      removeItem(KEYS.onboardProgress);
      set({ onboardStep: 3 });
      get().setTab('real');
      void get().handleRealScan();
    },

    skipOnboarding() {
      set({ onboardStep: 3 });
    },

    restoreFrame() {
      set({ diskInfo: null, onboardStep: initialStep() });
      if (get().onboardStep === 3) void get().refreshDiskInfo();
    },

    async startupQueries() {
      await Promise.all([get().refreshDiskInfo(), get().loadVersion(), get().checkForUpdate()]);
    },

    loadPlatformInfo() {
      if (get().homeLayout !== null) return Promise.resolve();
      // One question at a time; a caller that needs the answer waits for the one in flight.
      platformLoading ??= (async () => {
        try {
          // A fact about this computer, not page data: demo mode asks it too, so its texts fit the computer.
          const info = await invokeNative<PlatformInfo>('get_platform_info');
          if (info.home_layout === 'macos' || info.home_layout === 'xdg') set({ homeLayout: info.home_layout });
          if (typeof info.home === 'string' && info.home.startsWith('/')) set({ homePath: info.home });
        } catch (error) {
          logFailure('get_platform_info', error);
        } finally {
          platformLoading = null;
        }
      })();
      return platformLoading;
    },
  };
};
