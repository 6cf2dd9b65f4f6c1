// The conversation's messages and how they are made; the chat, the screens that report into it and demo mode's
// scripts all build them here.
import type { PageText } from '../../i18n';
import type { AppScanResult, AppUsageInfo, DiskInfo, OrphanedApp, ScanResult } from '../../types';

export interface QuickReply {
  key: string;
}

/** The conversation's messages: mascot and user bubbles, and the cards the scans and moves leave in it. */
/**
 * A bubble's words: as said (what the assistant is told) and, for the page's own lines, the text they came from,
 * so that the bubble is shown in whatever language the page has later.
 */
export interface Line {
  text: string;
  says?: PageText;
}

export type ChatMessage =
  | { type: 'text'; from: 'user' | 'nokira'; text: string; says?: PageText; quickReplies?: QuickReply[] }
  | { type: 'scan-results'; results: ScanResult[] }
  | { type: 'disk-info'; info: DiskInfo; cleanable: number }
  | { type: 'delete-done'; freed: number; count: number }
  | { type: 'app-remnants'; result: AppScanResult }
  | { type: 'orphaned-apps'; apps: OrphanedApp[] }
  | { type: 'app-usage'; apps: AppUsageInfo[] };

/** A mascot bubble with quick replies under it. */
export function nokiraSays(line: string | Line, replies: string[] = []): ChatMessage {
  const message: ChatMessage = { type: 'text', from: 'nokira', ...(typeof line === 'string' ? { text: line } : line) };
  return replies.length > 0 ? { ...message, quickReplies: replies.map((key) => ({ key })) } : message;
}

export function userSays(line: string | Line): ChatMessage {
  return { type: 'text', from: 'user', ...(typeof line === 'string' ? { text: line } : line) };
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
