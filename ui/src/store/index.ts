// Composes the page's store from one slice per concern; the slices live beside their tabs and features.
import { create, type StoreApi } from 'zustand';
import { createAccountSlice } from '../features/account/accountSlice';
import { createCleaningSlice } from '../features/cleaning/cleaningSlice';
import { createDemoSlice } from '../features/demo/demoSlice';
import { createPutBackSlice } from '../features/putback/putbackSlice';
import { createScanSlice } from '../features/scan/scanSlice';
import { createUpdatesSlice } from '../features/updates/updatesSlice';
import { createConversationSlice } from '../tabs/chat/conversationSlice';
import { createQuickSlice } from '../tabs/quick/quickSlice';
import { createProjectsSlice } from '../tabs/review/projectsSlice';
import { createReviewSlice } from '../tabs/review/reviewSlice';
import { createSpaceSlice } from '../tabs/review/spaceSlice';
import { createSettingsSlice } from '../tabs/settings/settingsSlice';
import { createShellSlice } from './shellSlice';
import type { PageState, SliceCreator } from './types';

export type { PageState, SliceCreator } from './types';
export { TABS, type OnboardStep, type TabId } from './shellSlice';
export type { CleaningResult } from '../features/cleaning/cleaningSlice';
export type { DemoScenario } from '../features/demo/demoSlice';
export type { RealSubView } from '../tabs/review/reviewSlice';
export { THEMES, TONES, type Theme, type Tone } from '../tabs/settings/settingsSlice';
export type { ChatMessage } from '../tabs/chat/messages';
export type { UpdateAvailable } from '../features/updates/updatesSlice';
export { SIGNED_OUT } from '../features/account/accountSlice';

const SLICES: Record<string, SliceCreator<object>> = {
  shell: createShellSlice,
  scan: createScanSlice,
  cleaning: createCleaningSlice,
  review: createReviewSlice,
  projects: createProjectsSlice,
  space: createSpaceSlice,
  quick: createQuickSlice,
  conversation: createConversationSlice,
  settings: createSettingsSlice,
  account: createAccountSlice,
  updates: createUpdatesSlice,
  putBack: createPutBackSlice,
  demo: createDemoSlice,
};

type SetState = StoreApi<PageState>['setState'];

/**
 * The `set` a slice gets: outside the production build it refuses a field the slice does not own (its fields are
 * the ones its creator returned), so a slice that writes another's state fails in the tests that reach it.
 */
export function ownFieldsOnly(slice: string, owned: () => ReadonlySet<string>, set: SetState, get: () => PageState): SetState {
  if (!import.meta.env.DEV) return set;
  return ((partial: Parameters<SetState>[0], replace?: boolean) => {
    const fields = typeof partial === 'function' ? partial(get()) : partial;
    const foreign = Object.keys(fields).filter((key) => !owned().has(key));
    if (foreign.length > 0) throw new Error(`The ${slice} slice sets fields it does not own: ${foreign.join(', ')}`);
    set(fields as PageState, replace as false);
  }) as SetState;
}

function pageState(set: SetState, get: () => PageState, api: StoreApi<PageState>): PageState {
  const state: Record<string, unknown> = {};
  for (const [name, createSlice] of Object.entries(SLICES)) {
    const owned = new Set<string>();
    const slice = createSlice(ownFieldsOnly(name, () => owned, set, get), get, api);
    for (const key of Object.keys(slice)) {
      if (key in state) throw new Error(`Two slices define ${key}`);
      owned.add(key);
    }
    Object.assign(state, slice);
  }
  return state as unknown as PageState;
}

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
