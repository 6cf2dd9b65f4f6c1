import type { HomeLayout } from '../types';
import { en, type Catalogue, type MessageKey } from './en';
import { ja } from './ja';
import { ko } from './ko';
import { zhTW } from './zh-TW';

export type { MessageKey, Catalogue };
export const LANGS = ['ja', 'en', 'ko', 'zh-TW'] as const;
export type Lang = (typeof LANGS)[number];
export type Params = Record<string, string | number>;

export const LANGUAGE_NAMES: Record<Lang, string> = {
  ja: '日本語',
  en: 'English',
  ko: '한국어',
  'zh-TW': '繁體中文',
};

export const catalogues: Record<Lang, Partial<Catalogue>> = { ja, en, ko, 'zh-TW': zhTW };

export function isLang(value: unknown): value is Lang {
  return typeof value === 'string' && (LANGS as readonly string[]).includes(value);
}

/** Stored choice first, then the browser's language, then its primary subtag; anything else is English. */
export function pickLanguage(stored: string | null, browser: string | undefined): Lang {
  if (isLang(stored)) return stored;
  if (isLang(browser)) return browser;
  const primary = (browser ?? '').split('-')[0] ?? '';
  if (primary === 'zh') return 'zh-TW';
  if (isLang(primary)) return primary;
  return 'en';
}

/** Placeholders are filled verbatim: the texts are rendered as text nodes, never as HTML. */
export function fill(text: string, params?: Params): string {
  if (!params) return text;
  return text.replace(/\{\{(\w+)\}\}/g, (whole, name: string) =>
    Object.prototype.hasOwnProperty.call(params, name) ? String(params[name]) : whole,
  );
}

/** How the computer's home folder is laid out, as the native side says; it words a few texts. */
export type { HomeLayout };

/**
 * The text of `key` in `lang`. On a Linux (xdg) home a key may have a variant `KEY.xdg` that names this computer,
 * the file manager or the system settings instead of the Mac, Finder or System Settings; a language without the
 * variant keeps its own text rather than switching to English.
 */
export function translate(
  lang: Lang,
  key: MessageKey,
  params?: Params,
  tables: Record<Lang, Partial<Catalogue>> = catalogues,
  layout: HomeLayout | null = null,
): string {
  const variant = layout === 'xdg' ? (`${key}.xdg` as MessageKey) : null;
  const pick = (table: Partial<Catalogue>) => (variant ? table[variant] : undefined) ?? table[key];
  const text = pick(tables[lang]) ?? pick(tables.en) ?? key;
  return fill(text, params);
}

export type Translate = (key: MessageKey, params?: Params) => string;

/**
 * A text kept as its key rather than as words, so that it is shown in whatever language the page has when it
 * is shown (a banner or a bubble outlives a change of language). `native` holds messages of the native side,
 * shown after it in the page's language.
 */
export interface PageText {
  key: MessageKey;
  params?: Params;
  native?: readonly string[];
}

export function pageText(key: MessageKey, params?: Params, native?: readonly string[]): PageText {
  const text: PageText = { key };
  if (params) text.params = params;
  if (native && native.length > 0) text.native = native;
  return text;
}
