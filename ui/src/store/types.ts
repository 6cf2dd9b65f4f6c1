import type { StateCreator } from 'zustand';
import type { AccountSlice } from '../features/account/accountSlice';
import type { PutBackSlice } from '../features/putback/putbackSlice';
import type { UpdatesSlice } from '../features/updates/updatesSlice';
import type { ConversationSlice } from '../tabs/chat/conversationSlice';
import type { QuickSlice } from '../tabs/quick/quickSlice';
import type { ReviewSlice } from '../tabs/review/reviewSlice';
import type { SettingsSlice } from '../tabs/settings/settingsSlice';
import type { ShellSlice } from './shellSlice';

/** The whole page: every slice's state and actions in one store, so an action can reach another slice's. */
export type PageState = ShellSlice & ReviewSlice & QuickSlice & ConversationSlice & SettingsSlice & AccountSlice & UpdatesSlice & PutBackSlice;

/** One slice: it sees the whole page through get() and sets only its own fields. */
export type SliceCreator<Slice> = StateCreator<PageState, [], [], Slice>;
