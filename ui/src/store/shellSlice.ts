import { errorText, invoke, invokeNative, setDemoTransport } from '../bridge';
import { demoTransport } from '../bridge/demo';
import { sampleData } from '../features/demo/sampleData';
import { demoScript } from '../features/demo/scripts';
import { pickLanguage, translate, type HomeLayout, type Lang, type MessageKey, type Params } from '../i18n';
import { DEMO_UNLOCK_TAPS, VERSION_TAP_TIMEOUT } from '../lib/constants';
import { appendHistorySample, parseHistory } from '../lib/history';
import { logFailure } from '../lib/log';
import { KEYS, readItem, removeItem, writeItem } from '../lib/persist';
import { safeCleanable } from '../lib/reviewOnly';
import type { DiskInfo, HistorySample, PlatformInfo } from '../types';
import type { SliceCreator } from './types';

export type TabId = 'ohanashi' | 'real' | 'tonikaku' | 'settings';
export const TABS: TabId[] = ['ohanashi', 'real', 'tonikaku', 'settings'];
export type OnboardStep = 0 | 1 | 2 | 3;
export type DemoScenario = 'scan' | 'after' | 'orphans';

export interface CleaningResult {
  freed: number;
  /** -1 when the new free space is unknown. */
  newFree: number;
}

/** The page frame: language, tab, onboarding, the confirmation dialog, the cleaning overlay, errors, greeting. */
export interface ShellSlice {
  lang: Lang;
  /** How the home folder is laid out, once the native side has said; null until then or when it cannot say. */
  homeLayout: HomeLayout | null;
  tab: TabId;
  onboardStep: OnboardStep;
  diskInfo: DiskInfo | null;
  storageHistory: HistorySample[];
  operationError: string | null;
  confirmation: string | null;
  cleaningPhase: 'cleaning' | 'done' | null;
  cleaningResult: CleaningResult | null;
  /** A move is running (runCleaning refuses re-entry). */
  moveRunning: boolean;
  demoUnlocked: boolean;
  demoMode: boolean;
  demoScenario: DemoScenario;
  /** The assistant toggle of the demo toolbar; the sample bridge answers the chat either way. */
  demoRealLLM: boolean;
  t(key: MessageKey, params?: Params): string;
  setTab(tab: TabId): void;
  setLanguage(lang: Lang): void;
  setOperationError(text: string | null): void;
  recordDiskInfo(info: DiskInfo): void;
  /** Asks the disk's totals and records them; null (and a log line) when the question fails. */
  refreshDiskInfo(): Promise<DiskInfo | null>;
  askConfirmation(text: string): Promise<boolean>;
  answerConfirmation(confirmed: boolean): void;
  runCleaning(action: () => Promise<number>): Promise<boolean>;
  dismissCleaning(): void;
  submitName(name: string): void;
  finishOnboarding(): void;
  startupQueries(): Promise<void>;
  loadPlatformInfo(): Promise<void>;
  greet(): void;
  /** One press on the version line: seven, each within the tap timeout of the previous one, toggle the unlock. */
  handleVersionTap(): void;
  /** Demo mode on (with `scenario`, else the current one) or off. */
  toggleDemoMode(on: boolean, scenario?: DemoScenario): void;
  chooseDemoScenario(scenario: DemoScenario): void;
  toggleDemoRealLLM(): void;
  /** At load: demo mode stored as on answers from sample data before anything is asked. */
  resumeDemo(): void;
}

function initialStep(): OnboardStep {
  if (readItem(KEYS.onboarded) !== null) return 3;
  if (readItem(KEYS.onboardProgress) === '2') return 2;
  return 0;
}

function initialScenario(): DemoScenario {
  const stored = readItem(KEYS.demoScenario);
  return stored === 'after' || stored === 'orphans' ? stored : 'scan';
}

function browserLanguage(): string | undefined {
  return typeof navigator === 'undefined' ? undefined : navigator.language;
}

export const createShellSlice: SliceCreator<ShellSlice> = (set, get) => {
  // Not rendered, so held per store instance rather than in the state.
  let pendingConfirmation: ((confirmed: boolean) => void) | null = null;
  let greetedLang: Lang | null = null;
  let platformLoading: Promise<void> | null = null;
  let versionTaps = 0;
  let versionTapReset: ReturnType<typeof setTimeout> | undefined;
  const t = (key: MessageKey, params?: Params) => translate(get().lang, key, params, undefined, get().homeLayout);
  let demoResumed = false;

  /** Puts the sample data everywhere the page shows data and answers page commands from it. */
  const loadDemo = (scenario: DemoScenario) => {
    const { lang, homeLayout } = get();
    const sample = sampleData(homeLayout ?? 'macos');
    setDemoTransport(demoTransport(sample));
    set({
      chatMessages: demoScript(scenario, lang, sample, homeLayout),
      diskInfo: sample.disk,
      storageBreakdown: sample.breakdown,
      scanResults: sample.scan,
      totalCleanable: sample.scan.reduce((sum, item) => sum + item.size_bytes, 0),
      realOrphans: sample.orphans,
      selectedPaths: new Set(safeCleanable(sample.scan).map((item) => item.path)),
      expandedGroups: new Set(),
      userName: sample.userName,
      onboardStep: 3,
    });
  };

  return {
    lang: pickLanguage(readItem(KEYS.appLanguage), browserLanguage()),
    homeLayout: null,
    tab: 'real',
    onboardStep: initialStep(),
    diskInfo: null,
    storageHistory: parseHistory(readItem(KEYS.storageHistory)),
    operationError: null,
    confirmation: null,
    cleaningPhase: null,
    cleaningResult: null,
    moveRunning: false,
    demoUnlocked: readItem(KEYS.demoUnlocked) === 'true',
    demoMode: readItem(KEYS.demoMode) === 'true',
    demoScenario: initialScenario(),
    demoRealLLM: readItem(KEYS.demoRealLLM) === 'true',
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

    askConfirmation(text) {
      pendingConfirmation?.(false);
      return new Promise<boolean>((resolve) => {
        pendingConfirmation = resolve;
        set({ confirmation: text });
      });
    },

    answerConfirmation(confirmed) {
      const resolve = pendingConfirmation;
      pendingConfirmation = null;
      set({ confirmation: null });
      resolve?.(confirmed);
    },

    async runCleaning(action) {
      if (get().moveRunning) return false;
      set({ moveRunning: true, operationError: null, cleaningPhase: 'cleaning', cleaningResult: null });
      try {
        const freed = await action();
        const info = await get().refreshDiskInfo();
        set({ cleaningResult: { freed, newFree: info ? info.free_bytes : -1 }, cleaningPhase: 'done' });
        return true;
      } catch (error) {
        set({ operationError: errorText(error) || t('audit.moveFailed'), cleaningPhase: null, cleaningResult: null });
        return false;
      } finally {
        set({ moveRunning: false });
      }
    },

    dismissCleaning() {
      set({ cleaningPhase: null, cleaningResult: null });
    },

    submitName(name) {
      const trimmed = name.trim();
      if (!trimmed) return;
      writeItem(KEYS.userName, trimmed);
      writeItem(KEYS.onboardProgress, '2');
      set({ userName: trimmed, onboardStep: 2 });
    },

    finishOnboarding() {
      writeItem(KEYS.onboarded, '1');
      removeItem(KEYS.onboardProgress);
      set({ onboardStep: 3 });
      get().setTab('real');
      void get().handleRealScan();
    },

    async startupQueries() {
      await Promise.all([
        get().refreshDiskInfo(),
        get().loadVersion(),
        get().checkForUpdate(),
      ]);
    },

    loadPlatformInfo() {
      if (get().homeLayout !== null) return Promise.resolve();
      // One question at a time; a caller that needs the answer waits for the one in flight.
      platformLoading ??= (async () => {
        try {
          // A fact about this computer, not page data: demo mode asks it too, so its texts fit the computer.
          const info = await invokeNative<PlatformInfo>('get_platform_info');
          if (info.home_layout === 'macos' || info.home_layout === 'xdg') set({ homeLayout: info.home_layout });
        } catch (error) {
          logFailure('get_platform_info', error);
        } finally {
          platformLoading = null;
        }
      })();
      return platformLoading;
    },

    greet() {
      const s = get();
      if (s.onboardStep !== 3) {
        greetedLang = null;
        return;
      }
      if (s.demoMode || greetedLang === s.lang) return;
      greetedLang = s.lang;
      void s.openConversation();
    },

    handleVersionTap() {
      versionTaps += 1;
      clearTimeout(versionTapReset);
      if (versionTaps < DEMO_UNLOCK_TAPS) {
        versionTapReset = setTimeout(() => (versionTaps = 0), VERSION_TAP_TIMEOUT);
        return;
      }
      versionTaps = 0;
      if (!get().demoUnlocked) {
        writeItem(KEYS.demoUnlocked, 'true');
        set({ demoUnlocked: true });
        return;
      }
      removeItem(KEYS.demoUnlocked);
      set({ demoUnlocked: false });
      if (get().demoMode) get().toggleDemoMode(false);
    },

    toggleDemoMode(on, scenario) {
      if (on) {
        const chosen = scenario ?? get().demoScenario;
        writeItem(KEYS.demoMode, 'true');
        writeItem(KEYS.demoScenario, chosen);
        set({ demoMode: true, demoScenario: chosen });
        loadDemo(chosen);
        return;
      }
      writeItem(KEYS.demoMode, 'false');
      setDemoTransport(null);
      greetedLang = null;
      set({
        demoMode: false,
        scanResults: [],
        selectedPaths: new Set(),
        totalCleanable: 0,
        diskInfo: null,
        storageBreakdown: null,
        realOrphans: null,
        realUsage: null,
        chatMessages: [],
        userName: readItem(KEYS.userName) ?? '',
        onboardStep: initialStep(),
      });
      // The sample disk is gone: the real one takes its place where it is shown.
      if (get().onboardStep === 3) {
        void get().refreshDiskInfo();
      }
    },

    chooseDemoScenario(scenario) {
      writeItem(KEYS.demoScenario, scenario);
      set({ demoScenario: scenario });
      if (get().demoMode) loadDemo(scenario);
    },

    toggleDemoRealLLM() {
      const next = !get().demoRealLLM;
      writeItem(KEYS.demoRealLLM, String(next));
      set({ demoRealLLM: next });
    },

    resumeDemo() {
      if (!get().demoMode || demoResumed) return;
      demoResumed = true;
      loadDemo(get().demoScenario);
      // The sample's paths follow the home layout, which the native side tells a moment later.
      const before = get().homeLayout;
      void get()
        .loadPlatformInfo()
        .then(() => {
          const s = get();
          if (s.demoMode && s.homeLayout !== before) loadDemo(s.demoScenario);
        });
    },
  };
};
