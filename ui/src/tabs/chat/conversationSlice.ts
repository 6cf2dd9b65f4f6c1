import { accountReachable, errorText, invoke } from '../../bridge';
import type { MessageKey } from '../../i18n';
import { formatSize } from '../../lib/format';
import { logFailure } from '../../lib/log';
import { KEYS, readItem, writeItem } from '../../lib/persist';
import { isReviewOnly, safeCleanable } from '../../lib/reviewOnly';
import type { SliceCreator } from '../../store/types';
import type { AppScanResult, AppUsageInfo, DeleteResult, DiskInfo, OrphanedApp, ScanResult } from '../../types';
import { extraPlacesIncluded } from '../review/reviewSlice';
import { buildHistory } from './assistantHistory';
import { assistantErrorKey, classify } from './intents';

export interface QuickReply {
  key: string;
}

/** The conversation's messages: mascot and user bubbles, and the cards the scans and moves leave in it. */
export type ChatMessage =
  | { type: 'text'; from: 'user' | 'nokira'; text: string; quickReplies?: QuickReply[] }
  | { type: 'scan-results'; results: ScanResult[] }
  | { type: 'disk-info'; info: DiskInfo; cleanable: number }
  | { type: 'delete-done'; freed: number; count: number }
  | { type: 'app-remnants'; result: AppScanResult }
  | { type: 'orphaned-apps'; apps: OrphanedApp[] }
  | { type: 'app-usage'; apps: AppUsageInfo[] };

const DAY_MS = 86_400_000;

/** A mascot bubble with quick replies under it. */
export function nokiraSays(text: string, replies: string[] = []): ChatMessage {
  return replies.length > 0
    ? { type: 'text', from: 'nokira', text, quickReplies: replies.map((key) => ({ key })) }
    : { type: 'text', from: 'nokira', text };
}

export function userSays(text: string): ChatMessage {
  return { type: 'text', from: 'user', text };
}

/** The index of the one message whose quick replies are shown: the newest mascot bubble that has any. */
export function quickReplyIndex(messages: ChatMessage[]): number {
  for (let i = messages.length - 1; i >= 0; i--) {
    const m = messages[i] as ChatMessage;
    if (m.type === 'text' && m.from === 'nokira' && (m.quickReplies?.length ?? 0) > 0) return i;
  }
  return -1;
}

/** Whether the last scan is old enough for the opening to scan again; never scanned counts as infinitely old. */
export function scanDue(intervalDays: number, lastScan: string | null, now: number): boolean {
  const stored = lastScan === null ? Number.NaN : Number(lastScan);
  const days = Number.isFinite(stored) ? (now - stored) / DAY_MS : Number.POSITIVE_INFINITY;
  return days >= intervalDays;
}

const freedBy = (results: DeleteResult[]) => results.reduce((sum, r) => sum + r.freed_bytes, 0);
const movedCount = (results: DeleteResult[]) => results.filter((r) => r.success).length;
const sizeOf = (items: ScanResult[]) => items.reduce((sum, r) => sum + r.size_bytes, 0);

/** The chat tab's conversation: scripted turns that drive scans and moves, and free questions to the assistant. */
export interface ConversationSlice {
  chatMessages: ChatMessage[];
  /** The text field of the chat; kept here so a send can take and clear it in one step. */
  chatInput: string;
  /** The mascot is answering (the assistant or a search runs); no new turn is accepted meanwhile. */
  isTyping: boolean;
  /** The leftovers picked in the newest leftovers card. */
  appSelectedPaths: Set<string>;
  appendChat(...messages: ChatMessage[]): void;
  setChatInput(text: string): void;
  /** The opening of the conversation: the greeting, or the automatic scan when the last one is old enough. */
  openConversation(): Promise<void>;
  handleSendChat(): Promise<void>;
  handleQuickReply(key: string): Promise<void>;
  handleClearChat(): void;
  handleDeleteSelected(): void;
  /** Looks for what belongs to an application and reports in the conversation, whichever tab is shown. */
  triggerAppScan(name: string): Promise<void>;
  toggleAppRemnant(path: string): void;
  handleDeleteAppRemnants(result: AppScanResult): Promise<void>;
}

export const createConversationSlice: SliceCreator<ConversationSlice> = (set, get) => {
  // The paths the user's yes will move; only meaningful while `pendingDelete` is set.
  let pendingPaths: string[] = [];

  const t = (key: MessageKey, params?: Record<string, string | number>) => get().t(key, params);
  const busy = () => {
    const s = get();
    return s.scanning || s.deleting || s.isTyping || s.moveRunning;
  };

  /** Swaps a waiting message for what replaces it; when the conversation has moved on without it, appends. */
  function replaceMessage(old: ChatMessage, next: ChatMessage[]) {
    const list = get().chatMessages;
    const at = list.indexOf(old);
    set({ chatMessages: at < 0 ? [...list, ...next] : [...list.slice(0, at), ...next, ...list.slice(at + 1)] });
  }

  /** The cache scan and the disk totals together; a failed disk query falls back to the last known totals. */
  async function scanWithDisk(): Promise<{ results: ScanResult[]; disk: DiskInfo | null }> {
    if (get().homeLayout === null) await get().loadPlatformInfo();
    const [results, disk] = await Promise.all([
      invoke<ScanResult[]>('scan_caches', { lang: get().lang, includeUserFiles: extraPlacesIncluded(get()) }),
      get().refreshDiskInfo(),
    ]);
    return { results, disk: disk ?? get().diskInfo };
  }

  /** Keeps a scan's results as the page's current ones, with the safe caches preselected and every group closed. */
  function keepResults(results: ScanResult[]) {
    writeItem(KEYS.lastScanDate, String(Date.now()));
    set({
      scanResults: results,
      totalCleanable: sizeOf(results),
      selectedPaths: new Set(safeCleanable(results).map((r) => r.path)),
      expandedGroups: new Set(),
    });
  }

  function resultCards(results: ScanResult[], disk: DiskInfo | null): ChatMessage[] {
    const total = sizeOf(results);
    return [...(disk ? [{ type: 'disk-info', info: disk, cleanable: total } as const] : []), { type: 'scan-results', results }];
  }

  async function autoScan() {
    const start = nokiraSays(t('chat.autoScanStart'));
    set({ chatMessages: [start], scanning: true });
    try {
      const { results, disk } = await scanWithDisk();
      keepResults(results);
      set({
        chatMessages: [
          nokiraSays(t('chat.autoScanResult', { size: formatSize(sizeOf(results)) })),
          ...resultCards(results, disk),
          nokiraSays(t('chat.autoScanAsk'), ['qr.clean', 'qr.later', 'qr.detail']),
        ],
      });
    } catch (error) {
      logFailure('scan_caches', error);
      set({ chatMessages: [nokiraSays(t('chat.autoScanFailed'), ['qr.clean', 'qr.chat'])] });
    } finally {
      set({ scanning: false });
    }
  }

  async function chatScan(userText: string) {
    const waiting = nokiraSays(t('chat.scanWait'));
    get().appendChat(userSays(userText), waiting);
    set({ chatInput: '', scanning: true });
    try {
      const { results, disk } = await scanWithDisk();
      if (results.length === 0) {
        replaceMessage(waiting, [nokiraSays(t('chat.scanEmpty'), ['qr.retry', 'qr.chat'])]);
      } else {
        keepResults(results);
        replaceMessage(waiting, [
          nokiraSays(t('chat.scanResult', { size: formatSize(sizeOf(results)) })),
          ...resultCards(results, disk),
          nokiraSays(t('chat.scanAsk'), ['qr.deleteAll', 'qr.safeOnly', 'qr.selectManual']),
        ]);
      }
    } catch (error) {
      logFailure('scan_caches', error);
      replaceMessage(waiting, [nokiraSays(t('chat.scanFailed'))]);
    } finally {
      set({ scanning: false });
    }
  }

  /** Selects exactly these items and asks for the user's yes before moving them. */
  function proposeDeletion(items: ScanResult[], userText: string | null, key: MessageKey) {
    if (items.length === 0) return;
    pendingPaths = items.map((r) => r.path);
    set({ selectedPaths: new Set(pendingPaths), pendingDelete: true });
    const ask = nokiraSays(t(key, { count: items.length, size: formatSize(sizeOf(items)) }), ['qr.delete', 'qr.cancel']);
    if (userText === null) get().appendChat(ask);
    else get().appendChat(userSays(userText), ask);
  }

  function cancelDeletion(userText: string) {
    pendingPaths = [];
    set({ pendingDelete: false });
    get().appendChat(userSays(userText), nokiraSays(t('chat.cancelled'), ['qr.clean', 'qr.chat']));
  }

  async function confirmDeletion(userText: string) {
    const paths = pendingPaths;
    pendingPaths = [];
    set({ pendingDelete: false, deleting: true });
    if (paths.length === 0 || get().moveRunning) {
      set({ deleting: false });
      return;
    }
    get().appendChat(userSays(userText));
    try {
      await get().runCleaning(async () => {
        const results = await get().moveToTrash(paths);
        const freed = freedBy(results);
        set({ scanResults: [], selectedPaths: new Set(), totalCleanable: 0 });
        get().appendChat(
          { type: 'delete-done', freed, count: movedCount(results) },
          nokiraSays(t('chat.deleteResult', { size: formatSize(freed) }), ['qr.moreSearch', 'qr.searchOrphans', 'qr.thanks']),
        );
        return freed;
      });
    } finally {
      set({ deleting: false });
    }
  }

  /** Runs one search of the mascot's: a waiting bubble, the answer's messages, or the failure's text. */
  async function search<T>(waitKey: MessageKey, failKey: MessageKey, command: () => Promise<T>, report: (answer: T) => ChatMessage[]) {
    get().appendChat(nokiraSays(t(waitKey)));
    set({ isTyping: true });
    try {
      const answer = await command();
      get().appendChat(...report(answer));
    } catch (error) {
      logFailure(failKey, error);
      get().appendChat(nokiraSays(t(failKey)));
    } finally {
      set({ isTyping: false });
    }
  }

  const searchOrphans = () =>
    search('chat.orphanWait', 'chat.errorOrphanGeneral', () => invoke<OrphanedApp[]>('scan_orphaned_data'), (apps) => {
      if (apps.length === 0) return [nokiraSays(t('chat.orphanEmpty'), ['qr.searchUnused', 'qr.clean', 'qr.thanks'])];
      set({ orphanSelectedApps: new Set() });
      const size = formatSize(apps.reduce((sum, a) => sum + a.total_size, 0));
      return [nokiraSays(t('chat.orphanFound', { count: apps.length, size })), { type: 'orphaned-apps', apps }];
    });

  // The chat's list stays in the conversation; the review tab's applications view loads its own.
  const searchUsage = () =>
    search('chat.usageWait', 'chat.usageFailed', () => invoke<AppUsageInfo[]>('scan_app_usage', { lang: get().lang }), (apps) =>
      apps.length === 0
        ? [nokiraSays(t('chat.usageEmpty'), ['qr.clean'])]
        : [nokiraSays(t('chat.usageResult', { count: apps.length })), { type: 'app-usage', apps }],
    );

  /** Signed out of the service and known to be: the assistant cannot answer, so the mascot offers the sign-in. */
  function signInNeeded(): boolean {
    const s = get();
    return s.chatBackend?.kind === 'service' && accountReachable() && !s.authLoading && !s.authState.is_authenticated;
  }

  async function askAssistant(userText: string) {
    get().appendChat(userSays(userText));
    set({ isTyping: true });
    try {
      await get().loadChatBackend();
      if (signInNeeded()) {
        get().appendChat(nokiraSays(t('chat.signInPrompt'), ['qr.signIn']));
        return;
      }
      const s = get();
      const history = buildHistory(
        s.chatMessages,
        {
          userName: s.userName.trim(),
          diskInfo: s.diskInfo,
          scanResults: s.scanResults,
          totalCleanable: s.totalCleanable,
          usage: s.realUsage ?? [],
          homeLayout: s.homeLayout,
        },
        s.t,
      );
      const reply = await invoke<string>('ask_llm', { history, tone: s.tone, lang: s.lang });
      get().appendChat(nokiraSays(reply));
    } catch (error) {
      const key = assistantErrorKey(errorText(error));
      get().appendChat(nokiraSays(t(key), key === 'chat.errorAuth' && accountReachable() ? ['qr.signIn'] : []));
    } finally {
      set({ isTyping: false });
    }
  }

  return {
    chatMessages: [],
    chatInput: '',
    isTyping: false,
    appSelectedPaths: new Set(),

    appendChat(...messages) {
      set({ chatMessages: [...get().chatMessages, ...messages] });
    },

    setChatInput(text) {
      set({ chatInput: text });
    },

    async openConversation() {
      const s = get();
      const name = readItem(KEYS.userName);
      const greeting = nokiraSays(name ? t('chat.greetingWithName', { name }) : t('chat.greetingNoName'), ['qr.clean', 'qr.chat']);
      if (s.scanInterval > 0 && !s.folderAccessReady && s.homeLayout === null) {
        // A Linux home needs no agreement for the extra places; whether this is one is asked first.
        set({ chatMessages: [greeting] });
        await s.loadPlatformInfo();
      }
      if (get().scanInterval === 0 || !extraPlacesIncluded(get()) || !scanDue(get().scanInterval, readItem(KEYS.lastScanDate), Date.now())) {
        set({ chatMessages: [greeting] });
        return;
      }
      if (busy()) {
        set({ chatMessages: [greeting] });
        return;
      }
      await autoScan();
    },

    async handleSendChat() {
      const text = get().chatInput.trim();
      if (!text || busy()) return;
      set({ chatInput: '' });
      const turn = classify(text, get().lang, get().pendingDelete);
      switch (turn.kind) {
        case 'leftovers':
          get().appendChat(userSays(text));
          return get().triggerAppScan(turn.name);
        case 'orphans':
          get().appendChat(userSays(text));
          return searchOrphans();
        case 'unused':
          get().appendChat(userSays(text));
          return searchUsage();
        case 'scan':
          return chatScan(text);
        case 'confirm':
          return confirmDeletion(text);
        case 'cancel':
          return cancelDeletion(text);
        case 'assistant':
          return askAssistant(text);
      }
    },

    async handleQuickReply(key) {
      if (busy()) return;
      const s = get();
      const text = t(key as MessageKey);
      switch (key) {
        case 'qr.clean':
        case 'qr.rescan':
        case 'qr.moreSearch':
          return chatScan(text);
        case 'qr.searchOrphans':
          s.appendChat(userSays(text));
          return searchOrphans();
        case 'qr.searchUnused':
          s.appendChat(userSays(text));
          return searchUsage();
        case 'qr.searchOther':
          s.appendChat(userSays(text), nokiraSays(t('chat.appAskOther')));
          return;
        case 'qr.deleteAll':
          return proposeDeletion(
            s.scanResults.filter((r) => !isReviewOnly(r) && r.safety !== 'danger' && r.size_bytes > 0),
            text,
            'chat.deleteAllConfirm',
          );
        case 'qr.safeOnly':
          return proposeDeletion(safeCleanable(s.scanResults), text, 'chat.safeOnlyConfirm');
        case 'qr.selectManual':
          set({ expandedGroups: new Set(s.scanResults.map((r) => r.category)) });
          s.appendChat(userSays(text), nokiraSays(t('chat.selectManual')));
          return;
        case 'qr.cancel':
        case 'qr.later':
          return cancelDeletion(text);
        case 'qr.signIn':
          s.appendChat(userSays(text));
          return s.login();
        case 'qr.delete':
          if (s.pendingDelete) return confirmDeletion(text);
          return askAssistant(text);
        default:
          return askAssistant(text);
      }
    },

    handleClearChat() {
      pendingPaths = [];
      set({
        chatMessages: [nokiraSays(t('chat.clearChat'), ['qr.clean', 'qr.searchOrphans', 'qr.searchUnused'])],
        scanResults: [],
        selectedPaths: new Set(),
        totalCleanable: 0,
        pendingDelete: false,
        appSelectedPaths: new Set(),
        orphanSelectedApps: new Set(),
        expandedGroups: new Set(),
        expandedItems: new Set(),
      });
    },

    handleDeleteSelected() {
      const s = get();
      proposeDeletion(s.scanResults.filter((r) => s.selectedPaths.has(r.path)), null, 'chat.deleteConfirm');
    },

    async triggerAppScan(name) {
      const { appendChat } = get();
      appendChat(nokiraSays(t('chat.appScanWait', { name })));
      set({ isTyping: true });
      try {
        const result = await invoke<AppScanResult>('scan_app_remnants', { query: name, lang: get().lang });
        if (result.remnants.length === 0) {
          appendChat(nokiraSays(t('chat.appNotFound', { name }), ['qr.searchOther', 'qr.searchOrphans', 'qr.thanks']));
        } else {
          set({ appSelectedPaths: new Set() });
          appendChat(nokiraSays(t('chat.appFound', { name, size: formatSize(result.total_size) })), { type: 'app-remnants', result });
        }
      } catch (error) {
        logFailure('scan_app_remnants', error);
        appendChat(nokiraSays(t('chat.errorAppScanGeneral')));
      } finally {
        set({ isTyping: false });
      }
    },

    toggleAppRemnant(path) {
      if (get().moveRunning) return;
      const next = new Set(get().appSelectedPaths);
      if (!next.delete(path)) next.add(path);
      set({ appSelectedPaths: next });
    },

    async handleDeleteAppRemnants(result) {
      const s = get();
      const paths = result.remnants.filter((r) => !r.needs_sudo && s.appSelectedPaths.has(r.path)).map((r) => r.path);
      if (paths.length === 0 || s.moveRunning || s.deleting) return;
      const names = paths.map((p) => p.replace(/\/+$/, '').split('/').pop() || p);
      if (!(await s.askConfirmation(`${t('audit.confirmMove', { count: paths.length })}\n${names.join('\n')}`))) return;
      set({ deleting: true });
      try {
        await get().runCleaning(async () => {
          const results = await get().moveToTrash(paths);
          const freed = freedBy(results);
          const size = formatSize(freed);
          set({ appSelectedPaths: new Set() });
          get().appendChat(
            { type: 'delete-done', freed, count: movedCount(results) },
            result.sudo_commands.length > 0
              ? nokiraSays(t('chat.sudoNote', { size, commands: result.sudo_commands.join('\n') }), ['qr.searchOrphans', 'qr.thanks'])
              : nokiraSays(t('chat.deleteResult', { size }), ['qr.searchOrphans', 'qr.searchUnused', 'qr.thanks']),
          );
          return freed;
        });
      } finally {
        set({ deleting: false });
      }
    },

  };
};
