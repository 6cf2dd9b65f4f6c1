import { usePage } from './store';
import type { Translate } from './i18n';

/** The translation function of the active language; re-renders when the language changes. */
export function useT(): Translate {
  usePage((s) => s.lang);
  usePage((s) => s.homeLayout);
  return usePage.getState().t;
}
