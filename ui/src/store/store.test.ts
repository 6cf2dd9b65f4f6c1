import { describe, expect, it } from 'vitest';
import { pageText } from '../i18n';
import { freshPage } from '../test/fixtures';
import { ownFieldsOnly, resetPage } from './index';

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

describe('slices', () => {
  it('set only the fields they own: a write of another slice\'s field fails and names it', () => {
    const store = freshPage();
    const set = ownFieldsOnly('quick', () => new Set(['quickResult', 'tonikakuOn']), store.setState, store.getState);
    set({ quickResult: pageText('tonikaku.empty') });
    set(() => ({ tonikakuOn: true }));
    expect(store.getState()).toMatchObject({ quickResult: { key: 'tonikaku.empty' }, tonikakuOn: true });
    expect(() => set({ quickResult: null, scanResults: [] })).toThrow('The quick slice sets fields it does not own: scanResults');
    expect(() => set(() => ({ userName: 'Aki' }))).toThrow('does not own: userName');
    expect(store.getState()).toMatchObject({ quickResult: { key: 'tonikaku.empty' }, userName: '' });
  });
});
