// The conversation's messages and how they are made; the chat, the screens that report into it and demo mode's
// scripts all build them here.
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

export function userSays(text: string): ChatMessage {
  return { type: 'text', from: 'user', text };
}

/** The card of a finished move: what it freed and how many items went to the Trash. */
export function movedCard({ freed, count }: { freed: number; count: number }): ChatMessage {
  return { type: 'delete-done', freed, count };
}

/** The index of the one message whose quick replies are shown: the newest mascot bubble that has any. */
export function quickReplyIndex(messages: ChatMessage[]): number {
  for (let i = messages.length - 1; i >= 0; i--) {
    const m = messages[i] as ChatMessage;
    if (m.type === 'text' && m.from === 'nokira' && (m.quickReplies?.length ?? 0) > 0) return i;
  }
  return -1;
}
