import { readdirSync, readFileSync, statSync } from 'node:fs';
import { join } from 'node:path';
import { describe, expect, it } from 'vitest';
import { formatSize } from '../lib/format';
import { en } from './en';
import { catalogues, fill, LANGS, pickLanguage, translate, type Lang } from './index';

/**
 * Keys the sources name that the catalogue lacks: whole keys in quotes of a known family, and families of keys
 * built from an id (`realDesc.${view}`) with no key at all, reported as `family.*`.
 */
function undefinedKeys(sources: string[], keys: string[] = Object.keys(en)): string[] {
  const families = [...new Set(keys.map((k) => k.split('.')[0]))].join('|');
  const named = new RegExp(`['"\`]((?:${families})\\.[A-Za-z0-9]+)['"\`]`, 'g');
  const built = /`([A-Za-z]+)\.\$\{/g;
  const missing = new Set<string>();
  for (const source of sources) {
    for (const m of source.matchAll(named)) if (!keys.includes(m[1] as string)) missing.add(m[1] as string);
    for (const m of source.matchAll(built)) {
      if (!keys.some((k) => k.startsWith(`${m[1]}.`))) missing.add(`${m[1]}.*`);
    }
  }
  return [...missing];
}

const placeholders = (text: string) => [...text.matchAll(/\{\{(\w+)\}\}/g)].map((m) => m[1]).sort();

describe('language choice at load', () => {
  it.each([
    [null, 'zh-HK', 'zh-TW'],
    [null, 'zh-TW', 'zh-TW'],
    [null, 'fr-FR', 'en'],
    [null, 'ko-KR', 'ko'],
    [null, 'ja', 'ja'],
    [null, undefined, 'en'],
    ['de', 'ja-JP', 'ja'],
    ['ko', 'ja-JP', 'ko'],
    ['zh-TW', 'en-US', 'zh-TW'],
  ] as const)('stored %s, browser %s -> %s', (stored, browser, expected) => {
    expect(pickLanguage(stored, browser)).toBe(expected);
  });
});

describe('catalogue', () => {
  const enKeys = Object.keys(en).sort();

  it('has the same key set in every language', () => {
    for (const lang of LANGS) expect(Object.keys(catalogues[lang]).sort()).toEqual(enKeys);
  });

  it('uses the same placeholders for a key in every language', () => {
    const mismatches: string[] = [];
    for (const key of enKeys) {
      const expected = placeholders(en[key as keyof typeof en]);
      for (const lang of LANGS) {
        const text = catalogues[lang][key as keyof typeof en] ?? '';
        if (placeholders(text).join() !== expected.join()) mismatches.push(`${lang} ${key}`);
      }
    }
    expect(mismatches).toEqual([]);
  });

  it('has no empty texts', () => {
    for (const lang of LANGS) {
      for (const [key, text] of Object.entries(catalogues[lang])) expect(text, `${lang} ${key}`).not.toBe('');
    }
  });

  it('falls back to English for a key missing in a language', () => {
    const tables = { ...catalogues, ko: { ...catalogues.ko, 'qr.thanks': undefined } } as typeof catalogues;
    expect(translate('ko', 'qr.thanks', undefined, tables)).toBe('Thanks!');
    expect(translate('ko', 'qr.retry', undefined, tables)).toBe('한 번 더');
  });

  it('words texts for a Linux home with the variant, keeping a language without one in its own words', () => {
    expect(translate('en', 'header.title', { name: 'Aki' }, catalogues, 'xdg')).toBe("Aki's computer");
    expect(translate('en', 'header.title', { name: 'Aki' }, catalogues, 'macos')).toBe("Aki's Mac");
    expect(translate('ja', 'scan.finderTitle', undefined, catalogues, 'xdg')).toBe('ファイルマネージャーで表示');
    const tables = { ...catalogues, ko: { ...catalogues.ko, 'header.title.xdg': undefined } } as typeof catalogues;
    expect(translate('ko', 'header.title', { name: 'Aki' }, tables, 'xdg')).toBe('Aki님의 Mac');
    // No text the page shows on Linux names the Mac, Finder, macOS, simulators or bundles where a variant exists.
    for (const lang of LANGS) {
      for (const key of Object.keys(en).filter((k) => k.endsWith('.xdg'))) {
        expect(catalogues[lang][key as keyof typeof en], `${lang} ${key}`).not.toMatch(/Mac|Finder|[Ss]imulator|シミュレーター|시뮬레이터|模擬器|Bundle/);
      }
    }
    expect(translate('ko', 'tonikaku.keepTargetList', undefined, catalogues, 'xdg')).toBe('사진·문서·다운로드·백업·휴지통');
    expect(translate('zh-TW', 'app.bundleId', undefined, catalogues, 'xdg')).toBe('桌面項目 ID');
    expect(translate('ja', 'app.bundleId', undefined, catalogues, 'macos')).toBe('Bundle ID');
  });

  it('fills placeholders verbatim, without escaping', () => {
    expect(fill('{{name}} & {{name}}', { name: '<b>"Aki"</b>' })).toBe('<b>"Aki"</b> & <b>"Aki"</b>');
    expect(fill('{{missing}} stays', {})).toBe('{{missing}} stays');
  });

  it('fills sizes with the formatter output', () => {
    const text = translate('en', 'chat.deleteCount', { count: 8, size: formatSize(12046540800) });
    expect(text).toBe('Moved 8 items · 11.2 GB to Trash');
  });

  it.each([
    ['ja', 'character.name', 'のきら氏'],
    ['en', 'character.name', 'Pocavel'],
    ['ko', 'character.name', '노키라씨'],
    ['zh-TW', 'character.name', '諾琪拉'],
    ['ja', 'header.title', '{{name}}さんの Mac'],
    ['en', 'tonikaku.lastClean', 'Last: {{date}} — {{count}} items ({{size}}) cleaned'],
    ['ja', 'chat.sudoNote', '{{size}} スッキリしたけん！\n\nシステムレベルのファイルはターミナルで以下のコマンドを実行してね:\n\n{{commands}}'],
    ['ko', 'settings.languageTitle', '言語 / Language'],
  ] as const)('%s %s reads exactly as given', (lang, key, text) => {
    expect(catalogues[lang as Lang][key]).toBe(text);
  });

  it('defines every key that the page code names', () => {
    const root = join(__dirname, '..');
    const files: string[] = [];
    const walk = (dir: string) => {
      for (const name of readdirSync(dir)) {
        const path = join(dir, name);
        if (statSync(path).isDirectory()) {
          if (name !== 'i18n' && name !== 'test') walk(path);
        } else if (/\.tsx?$/.test(name) && !name.includes('.test.')) files.push(path);
      }
    };
    walk(root);
    // The walk reaches the tabs, where most texts are named.
    expect(files).toContain(join(root, 'tabs', 'quick', 'QuickTab.tsx'));
    expect(undefinedKeys(files.map((file) => readFileSync(file, 'utf8')))).toEqual([]);
  });

  it('the key check reports a named key and a key family that the catalogue lacks', () => {
    const source = "t('audit.moveFailed'); t(\"audit.noSuchKey\"); t(`realDesc.${view}`); t(`qr.${id}`); t('no.family')";
    expect(undefinedKeys([source], ['audit.moveFailed', 'qr.clean'])).toEqual(['audit.noSuchKey', 'realDesc.*']);
  });

});
