import type { SliceCreator } from '../../store/types';

export interface ChatMessage {
  type: 'text';
  from: 'user' | 'nokira';
  text: string;
  quickReplies?: { key: string }[];
}

/** The chat tab's conversation; the page frame writes its greeting. */
export interface ConversationSlice {
  chatMessages: ChatMessage[];
  isTyping: boolean;
}

export const createConversationSlice: SliceCreator<ConversationSlice> = () => ({
  chatMessages: [],
  isTyping: false,
});
