import { accountReachable, invoke, listen, type Unlisten } from '../../bridge';
import { logFailure } from '../../lib/log';
import type { SliceCreator } from '../../store/types';
import type { AuthState } from '../../types';

export const LOGIN_START_FAILED = 'ログインを始められんかったけん、少し待ってからもう一回試してね';
export const AUTH_REFRESH_FAILED = 'ログイン状態を更新できんかったけん、もう一回試してね';
export const AUTH_INCOMPLETE = 'ログインを完了できませんでした。もう一度やり直してください。';
export const AUTH_EVENTS_FAILED = '認証イベントを準備できませんでした。再起動してください。';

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
  authError: string | null;
  /** null until the native side has said, or when it cannot say. */
  chatBackend: ChatBackend | null;
  /** Asks once; later calls answer what is known (or join the pending question). */
  loadChatBackend(): Promise<ChatBackend | null>;
  refreshAuthState(): Promise<AuthState>;
  initAuth(): Promise<void>;
  subscribeAuthEvents(): Unlisten;
  login(): Promise<void>;
  logout(): Promise<void>;
}

export const createAccountSlice: SliceCreator<AccountSlice> = (set, get) => {
  let backendLoading: Promise<ChatBackend | null> | null = null;

  return {
    authState: SIGNED_OUT,
    authLoading: true,
    authError: null,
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
      set(state.is_authenticated ? { authState: state, authError: null } : { authState: state });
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
          get()
            .refreshAuthState()
            .catch(() => set({ authError: AUTH_REFRESH_FAILED }));
        }).then(keep),
        listen('auth-error', (payload) => {
          const text = typeof payload === 'string' ? payload : '';
          set({ authError: text || AUTH_INCOMPLETE });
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
      set({ authError: null });
      try {
        const url = await invoke<string>('get_google_auth_url');
        await invoke('open_url', { url });
      } catch (error) {
        logFailure('sign-in', error);
        set({ authError: LOGIN_START_FAILED });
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
