import { create } from 'zustand';
import { errorText, invoke, listen, shell, transportKind, type Unlisten } from '../bridge';
import { translate, type Lang, type MessageKey, type Params } from '../i18n';
import { SCAN_COMPLETE_DELAY, SCAN_PROGRESS_INTERVAL } from '../lib/constants';
import { formatSize, utcDay } from '../lib/format';
import { appendHistorySample } from '../lib/history';
import { KEYS, readItem, removeItem, writeItem } from '../lib/persist';
import { safeCleanable } from '../lib/reviewOnly';
import type { AuthState, DeleteResult, DeletionLogEntry, DiskInfo, ScanResult, StorageBreakdown } from '../types';
import { initialData, SIGNED_OUT, type PageData, type TabId, type Tone } from './initial';

export * from './initial';

export const LOGIN_START_FAILED = 'ログインを始められんかったけん、少し待ってからもう一回試してね';
export const AUTH_REFRESH_FAILED = 'ログイン状態を更新できんかったけん、もう一回試してね';
export const AUTH_INCOMPLETE = 'ログインを完了できませんでした。もう一度やり直してください。';
export const AUTH_EVENTS_FAILED = '認証イベントを準備できませんでした。再起動してください。';

export interface PageActions {
  t(key: MessageKey, params?: Params): string;
  setTab(tab: TabId): void;
  setLanguage(lang: Lang): void;
  setOperationError(text: string | null): void;
  recordDiskInfo(info: DiskInfo): void;
  askConfirmation(text: string): Promise<boolean>;
  answerConfirmation(confirmed: boolean): void;
  moveToTrash(paths: string[]): Promise<DeleteResult[]>;
  runCleaning(action: () => Promise<number>): Promise<boolean>;
  dismissCleaning(): void;
  submitName(name: string): void;
  finishOnboarding(): void;
  loadBreakdown(): Promise<void>;
  handleRealScan(): Promise<void>;
  setFolderAccessReady(): void;
  pressQuickSwitch(): Promise<void>;
  runQuickClean(): Promise<void>;
  setUserName(name: string): void;
  saveUserName(name: string): boolean;
  setScanInterval(days: number): void;
  setTone(tone: Tone): void;
  setAutoLaunch(enabled: boolean): Promise<void>;
  loadAutoLaunch(): Promise<void>;
  openSystemPreferences(): Promise<void>;
  fetchDeletionLog(): Promise<DeletionLogEntry[] | null>;
  refreshAuthState(): Promise<AuthState>;
  initAuth(): Promise<void>;
  subscribeAuthEvents(): Unlisten;
  login(): Promise<void>;
  logout(): Promise<void>;
  startupQueries(): Promise<void>;
  handleUpdate(): Promise<void>;
  greet(): void;
}

export type PageState = PageData & PageActions;

function logFailure(what: string, error: unknown): void {
  console.warn(`${what} failed:`, errorText(error) || error);
}

// Held outside the state: a resolver is not data the page renders.
let pendingConfirmation: ((confirmed: boolean) => void) | null = null;
let breakdownLoading = false;
let greetedLang: Lang | null = null;
let updateKept = false;

export const usePage = create<PageState>()((set, get) => {
  const t = (key: MessageKey, params?: Params) => translate(get().lang, key, params);

  return {
    ...initialData(),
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

    async moveToTrash(paths) {
      const unique = [...new Set(paths)];
      const results = await invoke<DeleteResult[]>('delete_items', { paths: unique, lang: get().lang });
      const failures = results.filter((r) => !r.success);
      if (failures.length > 0) set({ operationError: t('audit.partialFailure', { count: failures.length }) });
      if (!results.some((r) => r.success)) {
        const reasons = failures.map((r) => r.error).filter((e): e is string => !!e);
        throw new Error(`${t('audit.moveFailed')} ${reasons.join('; ')}`.trim());
      }
      set({
        scanResults: [],
        selectedPaths: new Set(),
        totalCleanable: 0,
        subDirCache: new Map(),
        expandedItems: new Set(),
        pendingDelete: false,
        storageBreakdown: null,
        realOrphans: null,
      });
      return results;
    },

    async runCleaning(action) {
      if (get().moveRunning) return false;
      set({ moveRunning: true, operationError: null, cleaningPhase: 'cleaning', cleaningResult: null });
      try {
        const freed = await action();
        let info: DiskInfo | null = null;
        try {
          info = await invoke<DiskInfo>('get_disk_info');
        } catch (error) {
          logFailure('get_disk_info', error);
        }
        if (info) get().recordDiskInfo(info);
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
      const s = get();
      if (s.scanning || s.moveRunning) return;
      set({ scanning: true, scanResults: [], selectedPaths: new Set(), totalCleanable: 0, realResult: null, scanProgress: 0 });
      const timer = setInterval(() => {
        const next = Math.min(90, get().scanProgress + 2 + Math.random() * 8);
        set({ scanProgress: next });
        if (next >= 90) clearInterval(timer);
      }, SCAN_PROGRESS_INTERVAL);
      try {
        const results = await invoke<ScanResult[]>('scan_caches', {
          lang: get().lang,
          includeUserFiles: get().folderAccessReady,
        });
        clearInterval(timer);
        set({
          scanProgress: 100,
          scanResults: results,
          totalCleanable: results.reduce((sum, r) => sum + r.size_bytes, 0),
          selectedPaths: new Set(safeCleanable(results).map((r) => r.path)),
          expandedGroups: new Set(),
        });
        await get().loadBreakdown();
      } catch (error) {
        clearInterval(timer);
        logFailure('scan_caches', error);
        set({ operationError: t('chat.scanFailed') });
      }
      await new Promise((resolve) => setTimeout(resolve, SCAN_COMPLETE_DELAY));
      set({ scanning: false, scanProgress: 0 });
    },

    setFolderAccessReady() {
      writeItem(KEYS.folderAccessPrepared, '1');
      set({ folderAccessReady: true });
    },

    async pressQuickSwitch() {
      const s = get();
      // While a move runs the switch sits under the overlay but can keep the keyboard focus: turning it off then
      // would leave it off beside the result the run is about to show.
      if (s.scanning || s.moveRunning) return;
      if (s.tonikakuOn) {
        set({ tonikakuOn: false, quickResult: null });
        return;
      }
      set({ tonikakuOn: true });
      await get().runQuickClean();
    },

    async runQuickClean() {
      if (get().moveRunning) return;
      set({ scanning: true, quickResult: null, operationError: null });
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
        set({ quickResult: t('tonikaku.result', { count, size: formatSize(freed) }) });
        if (!get().demoMode) {
          const record = { date: utcDay(new Date()), count, freed };
          writeItem(KEYS.lastQuickClean, JSON.stringify(record));
          set({ lastQuickClean: record });
        }
        return freed;
      });
    },

    setUserName(name) {
      set({ userName: name });
    },

    saveUserName(name) {
      const trimmed = name.trim();
      if (!trimmed) return false;
      writeItem(KEYS.userName, trimmed);
      set({ userName: trimmed });
      return true;
    },

    setScanInterval(days) {
      writeItem(KEYS.scanInterval, String(days));
      set({ scanInterval: days });
    },

    setTone(tone) {
      writeItem(KEYS.tone, tone);
      set({ tone });
    },

    async setAutoLaunch(enabled) {
      try {
        await invoke('set_auto_launch', { enabled });
        set({ autoLaunch: enabled });
      } catch (error) {
        logFailure('set_auto_launch', error);
      }
    },

    async loadAutoLaunch() {
      try {
        set({ autoLaunch: (await invoke<boolean>('get_auto_launch')) === true });
      } catch (error) {
        logFailure('get_auto_launch', error);
      }
    },

    async openSystemPreferences() {
      try {
        await invoke('open_system_preferences');
      } catch (error) {
        logFailure('open_system_preferences', error);
      }
    },

    async fetchDeletionLog() {
      try {
        const entries = await invoke<DeletionLogEntry[]>('get_deletion_log');
        return [...entries].reverse();
      } catch (error) {
        logFailure('get_deletion_log', error);
        return null;
      }
    },

    async refreshAuthState() {
      if (transportKind() === 'demo' || transportKind() === 'none') return get().authState;
      const state = await invoke<AuthState>('get_auth_state');
      set(state.is_authenticated ? { authState: state, authError: null } : { authState: state });
      const s = get();
      if (state.is_authenticated && s.onboardStep === 0) {
        set({ onboardStep: 1, userName: state.display_name ?? s.userName });
      }
      return state;
    },

    async initAuth() {
      try {
        await get().refreshAuthState();
      } catch (error) {
        logFailure('get_auth_state', error);
      } finally {
        set({ authLoading: false });
      }
    },

    subscribeAuthEvents() {
      let cancelled = false;
      const stops: Unlisten[] = [];
      const keep = (stop: Unlisten) => (cancelled ? stop() : stops.push(stop));
      Promise.all([
        listen('auth-complete', () => {
          get()
            .refreshAuthState()
            .catch(() => set({ authError: AUTH_REFRESH_FAILED }));
        }).then(keep),
        listen('auth-error', (payload) => {
          const text = typeof payload === 'string' ? payload : '';
          set({ authError: text || AUTH_INCOMPLETE });
        }).then(keep),
      ]).catch((error: unknown) => {
        logFailure('event subscription', error);
        if (!cancelled) set({ authError: AUTH_EVENTS_FAILED });
      });
      return () => {
        cancelled = true;
        stops.splice(0).forEach((stop) => stop());
      };
    },

    async login() {
      set({ authError: null });
      try {
        const url = await invoke<string>('get_google_auth_url');
        await invoke('open_url', { url });
      } catch (error) {
        logFailure('sign-in', error);
        set({ authError: LOGIN_START_FAILED });
      }
    },

    async logout() {
      try {
        await invoke('logout');
        set({ authState: SIGNED_OUT, authError: null });
      } catch (error) {
        logFailure('logout', error);
      }
    },

    async startupQueries() {
      await Promise.all([
        invoke<DiskInfo>('get_disk_info').then(get().recordDiskInfo, (e: unknown) => logFailure('get_disk_info', e)),
        shell.version().then(
          (version) => set({ appVersion: String(version) }),
          (e: unknown) => logFailure('version query', e),
        ),
        shell.checkUpdate().then(
          (update) => {
            if (!update) return;
            updateKept = true;
            set({ updateAvailable: { version: update.version, body: update.body ?? null } });
          },
          (e: unknown) => logFailure('update check', e),
        ),
      ]);
    },

    async handleUpdate() {
      if (!updateKept || get().updateInstalling) return;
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

    greet() {
      const s = get();
      if (s.onboardStep !== 3) {
        greetedLang = null;
        return;
      }
      if (s.demoMode || greetedLang === s.lang) return;
      greetedLang = s.lang;
      const name = readItem(KEYS.userName);
      const text = name ? t('chat.greetingWithName', { name }) : t('chat.greetingNoName');
      set({ chatMessages: [{ type: 'text', from: 'nokira', text, quickReplies: [{ key: 'qr.clean' }, { key: 'qr.chat' }] }] });
    },
  };
});

/** Back to the state at load (tests; a fresh page). */
export function resetPage(): void {
  pendingConfirmation = null;
  breakdownLoading = false;
  greetedLang = null;
  updateKept = false;
  usePage.setState(initialData());
}

