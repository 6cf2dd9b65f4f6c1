import { describe, expect, it } from 'vitest';
import { translate, type Lang, type MessageKey } from '../i18n';
import { categoryLabel } from './categories';
import { nativeErrorText } from './nativeError';
import { homeRelative, itemName, middleTruncate } from './pathLabel';
import { summarizePutBack } from './putbackSummary';

const tIn = (lang: Lang) => (key: MessageKey) => translate(lang, key);

describe('native messages in the page language', () => {
  it.each([
    ['en', 'ゴミ箱に見つからんばい / Not found in the Trash', translate('en', 'native.notInTrash')],
    ['ko', 'ゴミ箱に見つからんばい / Not found in the Trash', translate('ko', 'native.notInTrash')],
    ['ja', '読み取り不可・容量不明 / Could not read; size unknown', translate('ja', 'native.unreadable')],
    // The system's own detail stays, after the known message.
    ['zh-TW', 'ゴミ箱を読み取れんかったばい / The Trash could not be read: Permission denied', `${translate('zh-TW', 'native.trashUnreadable')} (Permission denied)`],
    ['en', 'パッケージ管理で入れたアプリはゴミ箱に入れられんばい。このコマンドで削除してね / Installed by a package manager; remove it with: sudo apt remove x', `${translate('en', 'native.packageManaged')} (sudo apt remove x)`],
    // Unknown: the half in the page language, English for the languages the native side does not write.
    ['ja', '知らんエラー / Unknown failure', '知らんエラー'],
    ['en', '知らんエラー / Unknown failure', 'Unknown failure'],
    ['ko', '知らんエラー / Unknown failure', 'Unknown failure'],
    ['en', 'plain system text', 'plain system text'],
    ['en', '', ''],
  ] as const)('%s: %s', (lang, raw, shown) => {
    expect(nativeErrorText(raw, lang, tIn(lang))).toBe(shown);
  });
});

describe('category names of any language', () => {
  it.each([
    ['キャッシュ', 'en', 'Cache'],
    ['Cache', 'ja', 'キャッシュ'],
    ['瀏覽器快取', 'ko', '브라우저 캐시'],
    ['developer tools', 'zh-TW', '開發工具'],
    ['Something new', 'ja', 'Something new'],
  ] as const)('%s in %s', (raw, lang, shown) => {
    expect(categoryLabel(raw, lang)).toBe(shown);
  });
});

describe('paths as rows show them', () => {
  it.each([
    ['/home/ann/.cache/pip', null, '~/.cache/pip'],
    ['/Users/ann/Library/Caches', null, '~/Library/Caches'],
    ['/home/ann', null, '~'],
    ['/tmp/x/home/.cache/pip', '/tmp/x/home', '~/.cache/pip'],
    ['/tmp/x/homework/a', '/tmp/x/home', '/tmp/x/homework/a'],
    ['/home/ann/.cache', '/tmp/x/home', '/home/ann/.cache'],
    ['/var/cache/apt', null, '/var/cache/apt'],
  ] as const)('%s (home %s)', (path, home, shown) => {
    expect(homeRelative(path, home)).toBe(shown);
  });

  it.each([
    ['/home/ann/.config/Code/Cache', 'Code/Cache'],
    ['/home/ann/.config/Code/CachedData', 'Code/CachedData'],
    ['/home/ann/.config/Code/Code Cache/', 'Code/Code Cache'],
    ['/home/ann/.cache/mozilla', 'mozilla'],
    ['/home/ann/.npm/_cacache', 'npm/_cacache'],
  ] as const)('names %s %s', (path, name) => {
    expect(itemName(path)).toBe(name);
  });

  it('cuts the middle and keeps the item name', () => {
    const long = '~/.var/app/org.example.VeryLongApplicationName/cache/thumbnails/large';
    const cut = middleTruncate(long, 30);
    expect([...cut]).toHaveLength(30);
    expect(cut.startsWith('~/.var/app/')).toBe(true);
    expect(cut.endsWith('thumbnails/large')).toBe(true);
    expect(middleTruncate('~/.cache', 30)).toBe('~/.cache');
  });
});

describe('put-back summary', () => {
  const ok = (path: string) => ({ path, success: true, error: null });
  const no = (path: string, error: string | null) => ({ path, success: false, error });
  it.each([
    ['all back', ['/a', '/b'], [ok('/a'), ok('/b')], { total: 2, restored: 2, failed: [] }],
    ['one stays with its reason', ['/a', '/b'], [ok('/a'), no('/b', 'occupied')], { total: 2, restored: 1, failed: [{ path: '/b', reason: 'occupied' }] }],
    ['an item without an answer counts as not back', ['/a', '/b'], [ok('/a')], { total: 2, restored: 1, failed: [{ path: '/b', reason: null }] }],
    ['a path asked twice counts once', ['/a', '/a'], [ok('/a')], { total: 1, restored: 1, failed: [] }],
    ['an answer for a path not asked is ignored', ['/a'], [ok('/a'), ok('/z')], { total: 1, restored: 1, failed: [] }],
  ])('%s', (_, asked, results, summary) => {
    expect(summarizePutBack(asked, results)).toEqual(summary);
  });
});
