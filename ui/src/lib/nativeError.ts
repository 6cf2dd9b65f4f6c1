import type { Lang, MessageKey, PageText, Translate } from '../i18n';

/**
 * The native side writes its messages as "Japanese / English", sometimes followed by a detail from the system
 * (": No such file"). Known messages are recognised by the start of their English half and shown from the
 * page's own texts; an unknown one shows the half in the page's language (Japanese for Japanese, English for
 * every other language, since the native side writes only those two).
 */
const KNOWN: readonly (readonly [string, MessageKey])[] = [
  ['The Trash could not be read', 'native.trashUnreadable'],
  ['Not found in the Trash', 'native.notInTrash'],
  ['Something already exists at the original path', 'native.occupied'],
  ['Only places inside the home folder that may be cleaned', 'native.notCleanable'],
  ['The Trash record is damaged', 'native.damagedRecord'],
  ['Put back failed', 'native.putBackFailed'],
  ['Protected or duplicate path', 'native.refused'],
  ['Could not read; size unknown', 'native.unreadable'],
  ['Some items could not be read', 'native.someUnreadable'],
  ['Installed by a package manager', 'native.packageManaged'],
  ['Only AppImages and your own desktop entries', 'native.notMovableApp'],
  ['Enter a complete app name', 'native.shortAppName'],
];

/** The Japanese and English halves of a native message; a message without the separator is both. */
export function nativeHalves(raw: string): { ja: string; en: string } {
  const at = raw.indexOf(' / ');
  if (at < 0) return { ja: raw, en: raw };
  return { ja: raw.slice(0, at).trim(), en: raw.slice(at + 3).trim() };
}

/** The known message a native text starts with, and the system's detail after it (may be empty). */
export function knownNativeMessage(raw: string): { key: MessageKey; detail: string } | null {
  const { en } = nativeHalves(raw);
  for (const [start, key] of KNOWN) {
    if (en.startsWith(start)) {
      const rest = en.slice(start.length).replace(/^[^:]*:\s*/, '').trim();
      return { key, detail: en.slice(start.length).includes(':') ? rest : '' };
    }
  }
  return null;
}

/** A native message in the page's language. */
export function nativeErrorText(raw: string | null | undefined, lang: Lang, t: Translate): string {
  if (!raw) return '';
  const known = knownNativeMessage(raw);
  if (known) return known.detail ? `${t(known.key)} (${known.detail})` : t(known.key);
  const halves = nativeHalves(raw);
  return lang === 'ja' ? halves.ja : halves.en;
}

/** A kept text in the page's language, its native messages mapped after it. */
export function showText(text: PageText, lang: Lang, t: Translate): string {
  const native = (text.native ?? []).map((raw) => nativeErrorText(raw, lang, t)).filter(Boolean);
  return [t(text.key, text.params), native.join('; ')].filter(Boolean).join(' ');
}
