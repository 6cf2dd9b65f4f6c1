import { accountReachable, errorText, invoke, listen, type Unlisten } from '../../bridge';
import { pageText, type MessageKey, type PageText } from '../../i18n';
import { logFailure } from '../../lib/log';
import type { SliceCreator } from '../../store/types';
import type { AuthState } from '../../types';

export const LOGIN_START_FAILED = pageText('auth.startFailed');
export const AUTH_REFRESH_FAILED = pageText('auth.refreshFailed');
export const AUTH_EVENTS_FAILED = pageText('auth.eventsFailed');

// The sign-in's own failures, which the native side writes in Japanese only: each has its text here.
const SIGN_IN_FAILURES: Record<string, MessageKey> = {
  'ログインを完了できんかったけん、もう一度やり直してね': 'auth.timedOut',
  'ログインを完了できませんでした。もう一度やり直してください。': 'auth.rejected',
  '別のログイン処理が進行中けん、ブラウザタブを閉じてからもう一回試してね': 'auth.busy',
};

/** What a failed sign-in says, from the native side's text: a known failure's own words, else the general one. */
export function signInFailure(raw: string): PageText {
  const key = SIGN_IN_FAILURES[raw.trim()];
  if (key) return pageText(key);
  return pageText('auth.incomplete', undefined, raw.trim() ? [raw.trim()] : []);
}

export const SIGNED_OUT: AuthState = { is_authenticated: false, user_id: null, email: null, display_name: null };

/** Who answers free questions: the service (after sign-in) or a model server on this computer. */
export interface ChatBackend {
  kind: 'service' | 'local';
  model: string;
}

/** The answer of `get_chat_backend`, or null when it is not one. */
export function parseChatBackend(value: unknown): ChatBackend | null {
  if (typeof value !== 'object' || value === null) return null;
  const { kind, model } = value as Record<string, unknown>;
  if (kind !== 'service' && kind !== 'local') return null;
  return { kind, model: typeof model === 'string' ? model : '' };
}

/** The Google account: its state, sign-in through the browser and its completion events, sign-out. */
export interface AccountSlice {
  authState: AuthState;
  authLoading: boolean;
  authError: PageText | null;
  /** The browser was opened for the sign-in and its return is awaited. */
  authWaiting: boolean;
  /** null until the native side has said, or when it cannot say. */
  chatBackend: ChatBackend | null;
  /** Asks once; later calls answer what is known (or join the pending question). */
  loadChatBackend(): Promise<ChatBackend | null>;
  refreshAuthState(): Promise<AuthState>;
  initAuth(): Promise<void>;
  subscribeAuthEvents(): Unlisten;
  login(): Promise<void>;
  /**
   * Stops waiting for the browser: the native attempt ends and frees its port, so a new sign-in can start at
   * once; the browser's late return finds no one listening.
   */
  cancelLogin(): Promise<void>;
  logout(): Promise<void>;
}

export const createAccountSlice: SliceCreator<AccountSlice> = (set, get) => {
  let backendLoading: Promise<ChatBackend | null> | null = null;
  // The user cancelled the attempt under way: a failure it still reports is not news to them.
  let signInCancelled = false;

  return {
    authState: SIGNED_OUT,
    authLoading: true,
    authError: null,
    authWaiting: false,
    chatBackend: null,

    loadChatBackend() {
      const known = get().chatBackend;
      if (known) return Promise.resolve(known);
      backendLoading ??= invoke('get_chat_backend')
        .then((answer) => {
          const backend = parseChatBackend(answer);
          set({ chatBackend: backend });
          return backend;
        })
        .catch((error: unknown) => {
          logFailure('get_chat_backend', error);
          return null;
        })
        .finally(() => {
          backendLoading = null;
        });
      return backendLoading;
    },

    async refreshAuthState() {
      if (!accountReachable()) return get().authState;
      const state = await invoke<AuthState>('get_auth_state');
      set(state.is_authenticated ? { authState: state, authError: null, authWaiting: false } : { authState: state });
      if (state.is_authenticated && get().onboardStep === 0) get().startNameStep(state.display_name);
      return state;
    },

    async initAuth() {
      try {
        await get().refreshAuthState();
      } catch (error) {
        logFailure('get_auth_state', error);
      } finally {
        set({ authLoading: false });
      }
    },

    subscribeAuthEvents() {
      let cancelled = false;
      const stops: Unlisten[] = [];
      const keep = (stop: Unlisten) => (cancelled ? stop() : stops.push(stop));
      Promise.all([
        listen('auth-complete', () => {
          set({ authWaiting: false });
          get()
            .refreshAuthState()
            .catch(() => set({ authError: AUTH_REFRESH_FAILED }));
        }).then(keep),
        listen('auth-error', (payload) => {
          if (signInCancelled) return;
          // No answer in time, refused, or failed: the native side says which.
          set({ authWaiting: false, authError: signInFailure(typeof payload === 'string' ? payload : '') });
        }).then(keep),
      ]).catch((error: unknown) => {
        logFailure('event subscription', error);
        if (!cancelled) set({ authError: AUTH_EVENTS_FAILED });
      });
      return () => {
        cancelled = true;
        stops.splice(0).forEach((stop) => stop());
      };
    },

    async login() {
      signInCancelled = false;
      set({ authError: null, authWaiting: false });
      try {
        const url = await invoke<string>('get_google_auth_url');
        await invoke('open_url', { url });
        set({ authWaiting: true });
      } catch (error) {
        logFailure('sign-in', error);
        const known = SIGN_IN_FAILURES[errorText(error).trim()];
        set({ authError: known ? pageText(known) : LOGIN_START_FAILED });
      }
    },

    async cancelLogin() {
      signInCancelled = true;
      set({ authWaiting: false, authError: null });
      try {
        await invoke('cancel_sign_in');
      } catch (error) {
        logFailure('cancel_sign_in', error);
      }
    },

    async logout() {
      try {
        await invoke('logout');
        set({ authState: SIGNED_OUT, authError: null });
      } catch (error) {
        logFailure('logout', error);
      }
    },
  };
};
