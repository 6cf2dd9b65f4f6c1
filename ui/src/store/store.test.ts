import { describe, expect, it } from 'vitest';
import { freshPage } from '../test/fixtures';
import { resetPage } from './index';

describe('state at load', () => {
  it.each([
    [{}, 0],
    [{ onboardProgress: '2' }, 2],
    [{ onboarded: '1', onboardProgress: '2' }, 3],
  ])('storage %o opens on step %d', (stored, step) => {
    expect(freshPage(stored).getState().onboardStep).toBe(step);
  });

  it('reads settings and ignores unusable values', () => {
    const store = freshPage({ scanInterval: '7', nokiraTone: 'shouty', storageHistory: '{broken', lastQuickClean: '{broken' });
    expect(store.getState()).toMatchObject({
      scanInterval: 7,
      tone: 'gentle',
      storageHistory: [],
      lastQuickClean: null,
      tab: 'real',
      appVersion: '1.3.0',
    });
  });

  it('starts a store over: data as at load and nothing pending from before', async () => {
    const store = freshPage();
    const pending = store.getState().askConfirmation('one');
    store.setState({ tab: 'settings', scanResults: [] });
    localStorage.setItem('userName', 'Aki');
    resetPage(store);
    expect(store.getState()).toMatchObject({ tab: 'real', confirmation: null, userName: 'Aki' });
    store.getState().answerConfirmation(true);
    // The earlier dialog belonged to the store as it was; the fresh one has nothing to answer.
    const settled = await Promise.race([pending.then(() => 'answered'), Promise.resolve('open')]);
    expect(settled).toBe('open');
  });
});
