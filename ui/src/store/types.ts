import type { StateCreator } from 'zustand';
import type { AccountSlice } from '../features/account/accountSlice';
import type { CleaningSlice } from '../features/cleaning/cleaningSlice';
import type { DemoSlice } from '../features/demo/demoSlice';
import type { PutBackSlice } from '../features/putback/putbackSlice';
import type { ScanSlice } from '../features/scan/scanSlice';
import type { UpdatesSlice } from '../features/updates/updatesSlice';
import type { ConversationSlice } from '../tabs/chat/conversationSlice';
import type { QuickSlice } from '../tabs/quick/quickSlice';
import type { ProjectsSlice } from '../tabs/review/projectsSlice';
import type { ReviewSlice } from '../tabs/review/reviewSlice';
import type { SpaceSlice } from '../tabs/review/spaceSlice';
import type { SettingsSlice } from '../tabs/settings/settingsSlice';
import type { ShellSlice } from './shellSlice';

/** The whole page: every slice's state and actions in one store, so an action can reach another slice's. */
export type PageState = ShellSlice &
  ScanSlice &
  CleaningSlice &
  ReviewSlice &
  ProjectsSlice &
  SpaceSlice &
  QuickSlice &
  ConversationSlice &
  SettingsSlice &
  AccountSlice &
  UpdatesSlice &
  PutBackSlice &
  DemoSlice;

/** One slice: it sees the whole page through get(), sets only its own fields and calls other slices' actions. */
export type SliceCreator<Slice> = StateCreator<PageState, [], [], Slice>;
