import { invoke } from '../../bridge';
import { formatSize } from '../../lib/format';
import { logFailure } from '../../lib/log';
import type { SliceCreator } from '../../store/types';
import type { AppScanResult, AppUsageInfo, DiskInfo, OrphanedApp, ScanResult } from '../../types';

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

/** A mascot bubble with quick replies under it. */
export function nokiraSays(text: string, replies: string[] = []): ChatMessage {
  return replies.length > 0
    ? { type: 'text', from: 'nokira', text, quickReplies: replies.map((key) => ({ key })) }
    : { type: 'text', from: 'nokira', text };
}

/** The chat tab's conversation; the page frame writes its greeting and the review tab reports into it. */
export interface ConversationSlice {
  chatMessages: ChatMessage[];
  isTyping: boolean;
  /** The leftovers picked in the newest leftovers card. */
  appSelectedPaths: Set<string>;
  appendChat(...messages: ChatMessage[]): void;
  /** Looks for what belongs to an application and reports in the conversation, whichever tab is shown. */
  triggerAppScan(name: string): Promise<void>;
}

export const createConversationSlice: SliceCreator<ConversationSlice> = (set, get) => ({
  chatMessages: [],
  isTyping: false,
  appSelectedPaths: new Set(),

  appendChat(...messages) {
    set({ chatMessages: [...get().chatMessages, ...messages] });
  },

  async triggerAppScan(name) {
    const { t, appendChat } = get();
    appendChat(nokiraSays(t('chat.appScanWait', { name })));
    set({ isTyping: true });
    try {
      const result = await invoke<AppScanResult>('scan_app_remnants', { query: name, lang: get().lang });
      if (result.remnants.length === 0) {
        appendChat(nokiraSays(t('chat.appNotFound', { name }), ['qr.searchOther', 'qr.searchOrphans', 'qr.thanks']));
      } else {
        set({ appSelectedPaths: new Set() });
        appendChat(
          nokiraSays(t('chat.appFound', { name, size: formatSize(result.total_size) })),
          { type: 'app-remnants', result },
        );
      }
    } catch (error) {
      logFailure('scan_app_remnants', error);
      appendChat(nokiraSays(t('chat.errorAppScanGeneral')));
    } finally {
      set({ isTyping: false });
    }
  },
});
