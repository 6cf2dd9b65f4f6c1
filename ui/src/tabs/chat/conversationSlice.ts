import { accountReachable, errorText, invoke } from '../../bridge';
import { selectableItems } from '../../features/scan/scanGroups';
import { extraPlacesIncluded } from '../../features/scan/scanSlice';
import { pageText, translate, type MessageKey, type Params, type Translate } from '../../i18n';
import { formatSize } from '../../lib/format';
import { logFailure } from '../../lib/log';
import { KEYS, readItem, writeItem } from '../../lib/persist';
import { safeCleanable } from '../../lib/reviewOnly';
import { totalSize } from '../../lib/sizes';
import type { SliceCreator } from '../../store/types';
import type { AppScanResult, AppUsageInfo, DiskInfo, OrphanedApp, ScanResult, SpaceScan, SubDirInfo } from '../../types';
import { slowAnswer, spaceAnswer, type Said, type SpaceFound } from './answers';
import { buildHistory, questionLanguage } from './assistantHistory';
import { assistantErrorKey, classify, quickReplyTurn, type Intent, type Turn } from './intents';
import { movedCard, nokiraSays, userSays, type ChatMessage, type Line } from './messages';

const DAY_MS = 86_400_000;
// Nothing to clean: what else there is to look at, rather than the same scan again.
const EMPTY_REPLIES = ['qr.space', 'qr.searchOrphans', 'qr.chat'];

/** The entries directly in the mapped folder, largest first; the merged small ones are no place of their own. */
function largestEntries(map: SpaceScan): SubDirInfo[] {
  return (map.tree.children ?? [])
    .filter((c) => c.kind !== 'other')
    .sort((a, b) => b.size_bytes - a.size_bytes)
    .map((c) => ({ name: c.name, path: c.path, size_bytes: c.size_bytes, is_dir: c.kind === 'folder' }));
}

/** Whether the last scan is old enough for the opening to scan again; never scanned counts as infinitely old. */
export function scanDue(intervalDays: number, lastScan: string | null, now: number): boolean {
  const stored = lastScan === null ? Number.NaN : Number(lastScan);
  const days = Number.isFinite(stored) ? (now - stored) / DAY_MS : Number.POSITIVE_INFINITY;
  return days >= intervalDays;
}

/** The chat tab's conversation: scripted turns that drive scans and moves, and free questions to the assistant. */
export interface ConversationSlice {
  chatMessages: ChatMessage[];
  /** The text field of the chat; kept here so a send can take and clear it in one step. */
  chatInput: string;
  /** The mascot is answering (the assistant or a search runs); no new turn is accepted meanwhile. */
  isTyping: boolean;
  /** The leftovers picked in the newest leftovers card. */
  appSelectedPaths: Set<string>;
  /** The mascot has offered to move the picked items and waits for a yes. */
  pendingDelete: boolean;
  appendChat(...messages: ChatMessage[]): void;
  setChatInput(text: string): void;
  /** Once after onboarding (never in demo mode), unless a conversation is under way: opens the conversation. */
  greet(): void;
  /** The opening of the conversation: the greeting, or the automatic scan when the last one is old enough. */
  openConversation(): Promise<void>;
  handleSendChat(): Promise<void>;
  handleQuickReply(key: string): Promise<void>;
  handleClearChat(): void;
  handleDeleteSelected(): void;
  /** Drops the offered move (the pick it was made for has changed, or the items have moved). */
  withdrawOffer(): void;
  /** Looks for what belongs to an application and reports in the conversation, whichever tab is shown. */
  triggerAppScan(name: string): Promise<void>;
  toggleAppRemnant(path: string): void;
  clearAppRemnantSelection(): void;
  handleDeleteAppRemnants(result: AppScanResult): Promise<void>;
  /** Scan cards told again (new descriptions): the card of `current` shows `next`, the older ones `retell`'s. */
  retellScanCards(current: ScanResult[], next: ScanResult[], retell: (list: ScanResult[]) => ScanResult[]): void;
  /** Shows a whole conversation in place of this one (demo mode's scripts). */
  showConversation(messages: ChatMessage[]): void;
  /** An empty conversation that greets again at the next chance. */
  clearConversation(): void;
}

export const createConversationSlice: SliceCreator<ConversationSlice> = (set, get) => {
  // The paths the user's yes will move; only meaningful while `pendingDelete` is set.
  let pendingPaths: string[] = [];
  let greeted = false;

  const t = (key: MessageKey, params?: Params) => get().t(key, params);
  /** A line of the page's own, shown in the page's language of the moment it is shown. */
  const line = (key: MessageKey, params?: Params): Line => ({ text: t(key, params), says: pageText(key, params) });
  const say = (...messages: ChatMessage[]) => get().appendChat(...messages);
  const busy = () => {
    const s = get();
    return s.scanning || s.isTyping || s.moveRunning;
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

  /** Keeps a scan's results as the page's current ones and remembers the day of the scan. */
  function keepResults(results: ScanResult[]) {
    writeItem(KEYS.lastScanDate, String(Date.now()));
    get().showScan(results);
  }

  function resultCards(results: ScanResult[], disk: DiskInfo | null): ChatMessage[] {
    const cleanable = totalSize(results);
    return [...(disk ? [{ type: 'disk-info', info: disk, cleanable } as const] : []), { type: 'scan-results', results }];
  }

  async function autoScan() {
    set({ chatMessages: [nokiraSays(line('chat.autoScanStart'))] });
    await get().whileScanning(async () => {
      try {
        const { results, disk } = await scanWithDisk();
        if (results.length === 0) {
          set({ chatMessages: [nokiraSays(line('chat.scanEmpty'), EMPTY_REPLIES)] });
          return;
        }
        keepResults(results);
        set({
          chatMessages: [
            nokiraSays(line('chat.autoScanResult', { size: formatSize(totalSize(results)) })),
            ...resultCards(results, disk),
            nokiraSays(line('chat.autoScanAsk'), ['qr.clean', 'qr.later', 'qr.detail']),
          ],
        });
      } catch (error) {
        logFailure('scan_caches', error);
        set({ chatMessages: [nokiraSays(line('chat.autoScanFailed'), ['qr.clean', 'qr.chat'])] });
      }
    });
  }

  async function chatScan(userText: string | Line) {
    const waiting = nokiraSays(line('chat.scanWait'));
    say(userSays(userText), waiting);
    set({ chatInput: '' });
    await get().whileScanning(async () => {
      try {
        const { results, disk } = await scanWithDisk();
        if (results.length === 0) {
          replaceMessage(waiting, [nokiraSays(line('chat.scanEmpty'), EMPTY_REPLIES)]);
        } else {
          keepResults(results);
          replaceMessage(waiting, [
            nokiraSays(line('chat.scanResult', { size: formatSize(totalSize(results)) })),
            ...resultCards(results, disk),
            nokiraSays(line('chat.scanAsk'), ['qr.deleteAll', 'qr.safeOnly', 'qr.selectManual']),
          ]);
        }
      } catch (error) {
        logFailure('scan_caches', error);
        replaceMessage(waiting, [nokiraSays(line('chat.scanFailed'))]);
      }
    });
  }

  /** Selects exactly these items and asks for the user's yes before moving them. */
  function proposeDeletion(items: ScanResult[], userText: string | Line | null, key: MessageKey) {
    if (items.length === 0) return;
    pendingPaths = items.map((r) => r.path);
    get().selectOnly(pendingPaths);
    set({ pendingDelete: true });
    const ask = nokiraSays(line(key, { count: items.length, size: formatSize(totalSize(items)) }), ['qr.delete', 'qr.cancel']);
    if (userText === null) say(ask);
    else say(userSays(userText), ask);
  }

  function cancelDeletion(userText: string | Line) {
    get().withdrawOffer();
    say(userSays(userText), nokiraSays(line('chat.cancelled'), ['qr.clean', 'qr.chat']));
  }

  /** The yes to the offer: the dialog was the conversation, so the move starts at once. */
  async function confirmDeletion(userText: string | Line) {
    const paths = pendingPaths;
    get().withdrawOffer();
    if (paths.length === 0 || get().moveRunning) return;
    say(userSays(userText));
    await get().moveItems({
      paths,
      question: null,
      onMoved: (moved) =>
        say(
          movedCard(moved),
          nokiraSays(line('chat.deleteResult', { size: formatSize(moved.freed) }), ['qr.moreSearch', 'qr.searchOrphans', 'qr.thanks']),
        ),
    });
  }

  /** Runs one search of the mascot's: a waiting bubble, the answer's messages, or the failure's text. */
  async function search<T>(waitKey: MessageKey, failKey: MessageKey, command: () => Promise<T>, report: (answer: T) => ChatMessage[]) {
    say(nokiraSays(line(waitKey)));
    set({ isTyping: true });
    try {
      const answer = await command();
      say(...report(answer));
    } catch (error) {
      logFailure(failKey, error);
      say(nokiraSays(line(failKey)));
    } finally {
      set({ isTyping: false });
    }
  }

  /** The bubbles of one of the page's own answers. */
  const bubbles = (said: Said[]) => said.map((b) => nokiraSays(line(b.key, b.params), b.replies ?? []));

  /**
   * The home folder's map, opened in the review tab, and what the cache scan finds, measured together; the answer
   * names the map's largest entries.
   */
  async function measureSpace(): Promise<SpaceFound> {
    if (get().homeLayout === null) await get().loadPlatformInfo();
    get().setTab('real');
    void get().showSpace();
    const [map, caches] = await Promise.allSettled([
      get().loadSpace().then((found) => found ?? Promise.reject(new Error('the home folder could not be measured'))),
      invoke<ScanResult[]>('scan_caches', { lang: get().lang, includeUserFiles: extraPlacesIncluded(get()) }),
    ]);
    if (map.status === 'rejected') logFailure('scan_space', map.reason);
    if (caches.status === 'rejected') logFailure('scan_caches', caches.reason);
    if (map.status === 'rejected' && caches.status === 'rejected') throw map.reason;
    return {
      largest: map.status === 'fulfilled' ? largestEntries(map.value) : null,
      caches: caches.status === 'fulfilled' ? caches.value : null,
    };
  }

  const tellSpace = () => search('chat.spaceWait', 'chat.spaceFailed', measureSpace, (found) => bubbles(spaceAnswer(found, get().homePath)));

  async function tellSlow() {
    set({ isTyping: true });
    try {
      say(...bubbles(slowAnswer((await get().refreshDiskInfo()) ?? get().diskInfo)));
    } finally {
      set({ isTyping: false });
    }
  }

  const searchOrphans = () =>
    search('chat.orphanWait', 'chat.errorOrphanGeneral', () => invoke<OrphanedApp[]>('scan_orphaned_data'), (apps) => {
      if (apps.length === 0) return [nokiraSays(line('chat.orphanEmpty'), ['qr.searchUnused', 'qr.clean', 'qr.thanks'])];
      get().clearOrphanSelection();
      const size = formatSize(totalSize(apps, 'total_size'));
      return [nokiraSays(line('chat.orphanFound', { count: apps.length, size })), { type: 'orphaned-apps', apps }];
    });

  // The chat's list stays in the conversation; the review tab's applications view loads its own.
  const searchUsage = () =>
    search('chat.usageWait', 'chat.usageFailed', () => invoke<AppUsageInfo[]>('scan_app_usage', { lang: get().lang }), (apps) =>
      apps.length === 0
        ? [nokiraSays(line('chat.usageEmpty'), ['qr.clean'])]
        : [nokiraSays(line('chat.usageResult', { count: apps.length })), { type: 'app-usage', apps }],
    );

  /** Signed out of the service and known to be: the assistant cannot answer, so the mascot offers the sign-in. */
  function signInNeeded(): boolean {
    const s = get();
    return s.chatBackend?.kind === 'service' && accountReachable() && !s.authLoading && !s.authState.is_authenticated;
  }

  async function askAssistant(userText: string | Line) {
    say(userSays(userText));
    set({ isTyping: true });
    try {
      await get().loadChatBackend();
      if (signInNeeded()) {
        say(nokiraSays(line('chat.signInPrompt'), ['qr.signIn']));
        return;
      }
      const s = get();
      // The summary of this computer is written in the question's language, which may not be the page's.
      const asked = questionLanguage(typeof userText === 'string' ? userText : userText.text, s.lang);
      const tAsked: Translate = (key, params) => translate(asked, key, params, undefined, s.homeLayout);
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
        tAsked,
      );
      const reply = await invoke<string>('ask_llm', { history, tone: s.tone, lang: s.lang });
      say(nokiraSays(reply));
    } catch (error) {
      const key = assistantErrorKey(errorText(error), get().chatBackend?.kind === 'local');
      say(nokiraSays(line(key), key === 'chat.errorAuth' && accountReachable() ? ['qr.signIn'] : []));
    } finally {
      set({ isTyping: false });
    }
  }

  /** What each intent does with the line that asked for it: the typed text, or the quick reply's own text. */
  const routes: { [K in Intent]: (text: string | Line, turn: Extract<Turn, { kind: K }>) => Promise<void> | void } = {
    leftovers: (text, { name }) => {
      say(userSays(text));
      return get().triggerAppScan(name);
    },
    orphans: (text) => {
      say(userSays(text));
      return searchOrphans();
    },
    unused: (text) => {
      say(userSays(text));
      return searchUsage();
    },
    space: (text) => {
      say(userSays(text));
      return tellSpace();
    },
    slow: (text) => {
      say(userSays(text));
      return tellSlow();
    },
    scan: chatScan,
    // A typed yes only counts while an offer stands; the quick reply's "Delete" may outlive its offer.
    confirm: (text) => (get().pendingDelete ? confirmDeletion(text) : askAssistant(text)),
    cancel: cancelDeletion,
    askOther: (text) => say(userSays(text), nokiraSays(line('chat.appAskOther'))),
    offerAll: (text) => proposeDeletion(selectableItems(get().scanResults), text, 'chat.deleteAllConfirm'),
    offerSafe: (text) => proposeDeletion(safeCleanable(get().scanResults), text, 'chat.safeOnlyConfirm'),
    pickManually: (text) => {
      get().openAllGroups();
      say(userSays(text), nokiraSays(line('chat.selectManual')));
    },
    signIn: (text) => {
      say(userSays(text));
      return get().login();
    },
    assistant: askAssistant,
  };

  const follow = async (turn: Turn, text: string | Line) => {
    const route = routes[turn.kind] as (text: string | Line, turn: Turn) => Promise<void> | void;
    await route(text, turn);
  };

  return {
    chatMessages: [],
    chatInput: '',
    isTyping: false,
    appSelectedPaths: new Set(),
    pendingDelete: false,

    appendChat(...messages) {
      set({ chatMessages: [...get().chatMessages, ...messages] });
    },

    setChatInput(text) {
      set({ chatInput: text });
    },

    greet() {
      const s = get();
      if (s.onboardStep !== 3) {
        greeted = false;
        return;
      }
      // A conversation under way is kept through a change of language: its lines follow the page's language.
      if (s.demoMode || greeted || s.chatMessages.length > 0) return;
      greeted = true;
      void s.openConversation();
    },

    async openConversation() {
      const s = get();
      const name = readItem(KEYS.userName);
      const greeting = nokiraSays(name ? line('chat.greetingWithName', { name }) : line('chat.greetingNoName'), ['qr.clean', 'qr.chat']);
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
      await follow(classify(text, get().lang, get().pendingDelete), text);
    },

    async handleQuickReply(key) {
      if (busy()) return;
      await follow(quickReplyTurn(key), line(key as MessageKey));
    },

    handleClearChat() {
      pendingPaths = [];
      set({
        chatMessages: [nokiraSays(line('chat.clearChat'), ['qr.clean', 'qr.searchOrphans', 'qr.searchUnused'])],
        pendingDelete: false,
        appSelectedPaths: new Set(),
      });
      get().clearScan();
      get().clearOrphanSelection();
    },

    handleDeleteSelected() {
      const s = get();
      proposeDeletion(s.scanResults.filter((r) => s.selectedPaths.has(r.path)), null, 'chat.deleteConfirm');
    },

    withdrawOffer() {
      pendingPaths = [];
      set({ pendingDelete: false });
    },

    async triggerAppScan(name) {
      say(nokiraSays(line('chat.appScanWait', { name })));
      set({ isTyping: true });
      try {
        const result = await invoke<AppScanResult>('scan_app_remnants', { query: name, lang: get().lang });
        if (result.remnants.length === 0) {
          say(nokiraSays(line('chat.appNotFound', { name }), ['qr.searchOther', 'qr.searchOrphans', 'qr.thanks']));
        } else {
          set({ appSelectedPaths: new Set() });
          say(nokiraSays(line('chat.appFound', { name, size: formatSize(result.total_size) })), { type: 'app-remnants', result });
        }
      } catch (error) {
        logFailure('scan_app_remnants', error);
        say(nokiraSays(line('chat.errorAppScanGeneral')));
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

    clearAppRemnantSelection() {
      set({ appSelectedPaths: new Set() });
    },

    async handleDeleteAppRemnants(result) {
      const picked = get().appSelectedPaths;
      await get().moveItems({
        paths: result.remnants.filter((r) => !r.needs_sudo && picked.has(r.path)).map((r) => r.path),
        sizes: Object.fromEntries(result.remnants.map((r) => [r.path, r.size_bytes])),
        onMoved: (moved) => {
          const size = formatSize(moved.freed);
          set({ appSelectedPaths: new Set() });
          say(
            movedCard(moved),
            result.sudo_commands.length > 0
              ? nokiraSays(line('chat.sudoNote', { size, commands: result.sudo_commands.join('\n') }), ['qr.searchOrphans', 'qr.thanks'])
              : nokiraSays(line('chat.deleteResult', { size }), ['qr.searchOrphans', 'qr.searchUnused', 'qr.thanks']),
          );
        },
      });
    },

    retellScanCards(current, next, retell) {
      set({
        chatMessages: get().chatMessages.map((m) =>
          m.type === 'scan-results' ? { ...m, results: m.results === current ? next : retell(m.results) } : m,
        ),
      });
    },

    showConversation(messages) {
      set({ chatMessages: messages });
    },

    clearConversation() {
      pendingPaths = [];
      greeted = false;
      set({ chatMessages: [], pendingDelete: false });
    },
  };
};
