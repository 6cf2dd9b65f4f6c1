import type { PageText } from '../i18n';
import { showText } from '../lib/nativeError';
import { expect, vi } from 'vitest';
import { translate } from '../i18n';
import { createPageStore } from '../store';
import type { DeleteResult, ScanResult } from '../types';

const HOME = '/home/u';
export const chrome: ScanResult = {
  category: 'Browser Cache',
  path: `${HOME}/Library/Caches/Google/Chrome`,
  size_bytes: 300 * 1024 * 1024,
  description: 'Chrome temporary data',
  safety: 'safe',
};
export const pip: ScanResult = { ...chrome, category: 'Developer Tools', path: `${HOME}/Library/Caches/pip`, size_bytes: 2048, description: 'Python temp data' };
export const logs: ScanResult = { ...chrome, category: 'System Logs', path: `${HOME}/Library/Logs`, safety: 'confirm', description: 'Logs' };
export const unreadable: ScanResult = { ...chrome, path: `${HOME}/Library/Caches/notion.id`, size_bytes: 0, safety: 'danger' };
export const disk = { total_bytes: 1000 * 1024 ** 3, free_bytes: 200 * 1024 ** 3, used_bytes: 800 * 1024 ** 3 };

export const moved = (path: string, freed: number): DeleteResult => ({ path, success: true, freed_bytes: freed, error: null });
export const refused = (path: string, error: string): DeleteResult => ({ path, success: false, freed_bytes: 0, error });
export const en = (key: Parameters<typeof translate>[1], params?: Record<string, string | number>) => translate('en', key, params);

/** A fresh store over an English page with the given stored items, as if the page had just loaded. */
export function freshPage(stored: Record<string, string> = {}) {
  localStorage.clear();
  localStorage.setItem('appLanguage', 'en');
  for (const [key, value] of Object.entries(stored)) localStorage.setItem(key, value);
  return createPageStore();
}

/** Waits until the store reaches a state (the actions await the fake bridge's promises). */
export async function until(check: () => boolean) {
  await vi.waitFor(() => expect(check()).toBe(true));
}

/** A kept text as the page shows it in English. */
export const shown = (text: PageText | null) => (text ? showText(text, 'en', en) : null);
