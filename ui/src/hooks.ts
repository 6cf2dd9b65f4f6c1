import { useState } from 'react';
import { usePage } from './store';
import type { PageText, Translate } from './i18n';
import { showText } from './lib/nativeError';

/** The translation function of the active language; re-renders when the language changes. */
export function useT(): Translate {
  usePage((s) => s.lang);
  usePage((s) => s.homeLayout);
  return usePage.getState().t;
}

/** Copies a text to the clipboard on demand; `copied` says whether the last copy went through. */
export function useCopy(text: string): { copied: boolean; copy: () => void } {
  const [copied, setCopied] = useState(false);
  const copy = () => {
    void navigator.clipboard?.writeText(text).then(
      () => setCopied(true),
      () => setCopied(false),
    );
  };
  return { copied, copy };
}

/** Shows a kept text in the active language; re-renders when the language changes. */
export function useShowText(): (text: PageText) => string {
  const lang = usePage((s) => s.lang);
  usePage((s) => s.homeLayout);
  const t = usePage.getState().t;
  return (text) => showText(text, lang, t);
}
