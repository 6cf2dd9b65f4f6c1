// Composes the page's store from one slice per concern; the slices live beside their tabs and features.
import { create, type StateCreator, type StoreApi } from 'zustand';
import { createAccountSlice } from '../features/account/accountSlice';
import { createPutBackSlice } from '../features/putback/putbackSlice';
import { createUpdatesSlice } from '../features/updates/updatesSlice';
import { createConversationSlice } from '../tabs/chat/conversationSlice';
import { createQuickSlice } from '../tabs/quick/quickSlice';
import { createReviewSlice } from '../tabs/review/reviewSlice';
import { createSettingsSlice } from '../tabs/settings/settingsSlice';
import { createShellSlice } from './shellSlice';
import type { PageState } from './types';

export type { PageState, SliceCreator } from './types';
export { TABS, type CleaningResult, type DemoScenario, type OnboardStep, type TabId } from './shellSlice';
export type { RealSubView } from '../tabs/review/reviewSlice';
export { TONES, type Tone } from '../tabs/settings/settingsSlice';
export type { ChatMessage } from '../tabs/chat/conversationSlice';
export type { UpdateAvailable } from '../features/updates/updatesSlice';
export { SIGNED_OUT } from '../features/account/accountSlice';

const pageState: StateCreator<PageState> = (...a) => ({
  ...createShellSlice(...a),
  ...createReviewSlice(...a),
  ...createQuickSlice(...a),
  ...createConversationSlice(...a),
  ...createSettingsSlice(...a),
  ...createAccountSlice(...a),
  ...createUpdatesSlice(...a),
  ...createPutBackSlice(...a),
});

/** A store as the page opens: state read from the page's storage, nothing pending. */
export function createPageStore() {
  return create<PageState>()(pageState);
}

/** The app's store. */
export const usePage = createPageStore();

/** Starts a store over as if the page had just loaded (the app's one, for tests that render the page). */
export function resetPage(store: StoreApi<PageState> = usePage): void {
  store.setState(pageState(store.setState, store.getState, store), true);
}
