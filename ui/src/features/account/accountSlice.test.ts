import { afterEach, beforeEach, describe, expect, it } from 'vitest';
import { setNativeTransport } from '../../bridge';
import { fakeBridge } from '../../test/fakeBridge';
import { freshPage, until } from '../../test/fixtures';
import type { AuthState } from '../../types';
import { pageText } from '../../i18n';
import { AUTH_EVENTS_FAILED, AUTH_REFRESH_FAILED, LOGIN_START_FAILED, SIGNED_OUT } from './accountSlice';

let store = freshPage();
const s = () => store.getState();
const signedIn: AuthState = { is_authenticated: true, user_id: 'u1', email: 'aki@example.com', display_name: 'Aki' };

beforeEach(() => {
  store = freshPage();
});

afterEach(() => setNativeTransport(null));

describe('account', () => {
  it('shows the sign-in error text when the sign-in cannot start', async () => {
    fakeBridge({});
    await s().login();
    expect(s()).toMatchObject({ authError: LOGIN_START_FAILED, authWaiting: false });
  });

  it('opens the sign-in address in the browser', async () => {
    const bridge = fakeBridge({ get_google_auth_url: () => 'https://accounts.example/x', open_url: () => null });
    await s().login();
    expect(bridge.called('open_url')[0]?.args).toEqual({ url: 'https://accounts.example/x' });
    expect(s()).toMatchObject({ authError: null, authWaiting: true });
  });

  it('Cancel ends the native attempt, and what that attempt still reports is not shown; a new sign-in starts afresh', async () => {
    const bridge = fakeBridge({ get_google_auth_url: () => 'https://accounts.example/x', open_url: () => null, cancel_sign_in: () => true });
    s().subscribeAuthEvents();
    await until(() => bridge.subscribed('auth-error') === 1);
    await s().login();
    await s().cancelLogin();
    expect(bridge.called('cancel_sign_in')).toHaveLength(1);
    expect(s()).toMatchObject({ authWaiting: false, authError: null });
    bridge.emit('auth-error', 'ログインを完了できませんでした。もう一度やり直してください。');
    expect(s().authError).toBeNull();

    await s().login();
    expect(s().authWaiting).toBe(true);
    bridge.emit('auth-error', 'ログインを完了できませんでした。もう一度やり直してください。');
    expect(s()).toMatchObject({ authWaiting: false, authError: pageText('auth.rejected') });
  });

  it('Cancel stops the wait even when the native side cannot be asked', async () => {
    fakeBridge({ get_google_auth_url: () => 'https://accounts.example/x', open_url: () => null });
    await s().login();
    await s().cancelLogin();
    expect(s().authWaiting).toBe(false);
  });

  it('a signed-in account skips the first onboarding step with its display name', async () => {
    fakeBridge({ get_auth_state: () => signedIn });
    await s().initAuth();
    expect(s()).toMatchObject({ authState: signedIn, authLoading: false, onboardStep: 1, userName: 'Aki' });
  });

  it('asks nothing when no account is reachable and still ends loading', async () => {
    const bridge = fakeBridge({ get_auth_state: () => signedIn }, { reachesAccount: false });
    await s().initAuth();
    expect(bridge.called('get_auth_state')).toHaveLength(0);
    expect(s()).toMatchObject({ authState: SIGNED_OUT, authLoading: false });
  });

  it('signs out and forgets the account', async () => {
    fakeBridge({ logout: () => null });
    store.setState({ authState: signedIn, authError: LOGIN_START_FAILED });
    await s().logout();
    expect(s()).toMatchObject({ authState: SIGNED_OUT, authError: null });
  });
});

describe('sign-in events', () => {
  it.each([
    ['the time-out as such', 'ログインを完了できんかったけん、もう一度やり直してね', pageText('auth.timedOut')],
    ['a refusal as such', 'ログインを完了できませんでした。もう一度やり直してください。', pageText('auth.rejected')],
    ['an unknown text after the general one', 'denied by user', pageText('auth.incomplete', undefined, ['denied by user'])],
    ['the general text for an empty payload', '', pageText('auth.incomplete')],
    ['the general text for a payload that is not text', { code: 1 }, pageText('auth.incomplete')],
  ])('an auth-error event ends the wait and shows %s', async (_, payload, text) => {
    const bridge = fakeBridge({ get_google_auth_url: () => 'https://accounts.example/x', open_url: () => null });
    await s().login();
    s().subscribeAuthEvents();
    await until(() => bridge.subscribed('auth-error') === 1);
    bridge.emit('auth-error', payload);
    expect(s()).toMatchObject({ authError: text, authWaiting: false });
  });

  it('auth-complete reads the state again, and says so when that fails', async () => {
    let answer: () => AuthState = () => signedIn;
    const bridge = fakeBridge({ get_auth_state: () => answer() });
    s().subscribeAuthEvents();
    await until(() => bridge.subscribed('auth-complete') === 1);
    bridge.emit('auth-complete', null);
    await until(() => s().authState.is_authenticated);
    answer = () => {
      throw 'keyring locked';
    };
    bridge.emit('auth-complete', null);
    await until(() => s().authError === AUTH_REFRESH_FAILED);
  });

  it('stops listening when unsubscribed, also before the subscriptions are in place', async () => {
    const bridge = fakeBridge({});
    s().subscribeAuthEvents()();
    await Promise.resolve();
    await Promise.resolve();
    expect(bridge.subscribed('auth-error')).toBe(0);
    const stop = s().subscribeAuthEvents();
    await until(() => bridge.subscribed('auth-error') === 1);
    stop();
    expect(bridge.subscribed('auth-error') + bridge.subscribed('auth-complete')).toBe(0);
  });

  it('shows the restart text when the events cannot be set up', async () => {
    setNativeTransport({
      kind: 'browser',
      reachesAccount: true,
      invoke: () => Promise.reject(new Error('unused')),
      listen: () => Promise.reject(new Error('no stream')),
    });
    s().subscribeAuthEvents();
    await until(() => s().authError === AUTH_EVENTS_FAILED);
  });
});
