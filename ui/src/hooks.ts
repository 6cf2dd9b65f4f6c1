import { useState } from 'react';
import { usePage } from './store';
import type { Translate } from './i18n';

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
