// The page's local storage. Every access is guarded: storage can be unavailable (private modes, policies),
// and the page must keep working with its defaults then.

export const KEYS = {
  onboarded: 'onboarded',
  onboardProgress: 'onboardProgress',
  userName: 'userName',
  scanInterval: 'scanInterval',
  tone: 'nokiraTone',
  theme: 'theme',
  appLanguage: 'appLanguage',
  folderAccessPrepared: 'folderAccessPrepared',
  storageHistory: 'storageHistory',
  lastQuickClean: 'lastQuickClean',
  lastScanDate: 'lastScanDate',
  demoUnlocked: 'demoUnlocked',
  demoMode: 'demoMode',
  demoScenario: 'demoScenario',
  demoRealLLM: 'demoRealLLM',
} as const;

export function readItem(key: string): string | null {
  try {
    return window.localStorage.getItem(key);
  } catch {
    return null;
  }
}

export function writeItem(key: string, value: string): void {
  try {
    window.localStorage.setItem(key, value);
  } catch {
    // Nothing to do: the setting lasts for this session only.
  }
}

export function removeItem(key: string): void {
  try {
    window.localStorage.removeItem(key);
  } catch {
    // See writeItem.
  }
}

export function readJson(key: string): unknown {
  const raw = readItem(key);
  if (raw === null) return undefined;
  try {
    return JSON.parse(raw) as unknown;
  } catch {
    return undefined;
  }
}
