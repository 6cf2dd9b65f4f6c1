import { invoke } from '../../bridge';
import { logFailure } from '../../lib/log';
import { KEYS, readItem, writeItem } from '../../lib/persist';
import type { SliceCreator } from '../../store/types';

export type Tone = 'gentle' | 'friendly' | 'angry';
export const TONES: Tone[] = ['gentle', 'friendly', 'angry'];
/** Light, dark, or whichever the system prefers. */
export type Theme = 'system' | 'light' | 'dark';
export const THEMES: Theme[] = ['system', 'light', 'dark'];

/** The settings tab's own settings: name, scan interval, tone, launch at login and the access settings. */
export interface SettingsSlice {
  userName: string;
  tone: Tone;
  theme: Theme;
  scanInterval: number;
  autoLaunch: boolean;
  setUserName(name: string): void;
  /** Stores the trimmed name; false (nothing stored) when it is blank. */
  saveUserName(name: string): boolean;
  /** The stored name again, in place of one shown but not stored. */
  reloadUserName(): void;
  setScanInterval(days: number): void;
  setTone(tone: Tone): void;
  setTheme(theme: Theme): void;
  setAutoLaunch(enabled: boolean): Promise<void>;
  loadAutoLaunch(): Promise<void>;
  openSystemPreferences(): Promise<void>;
}

function initialTheme(): Theme {
  const stored = readItem(KEYS.theme);
  return (THEMES as string[]).includes(stored ?? '') ? (stored as Theme) : 'system';
}

function initialTone(): Tone {
  const stored = readItem(KEYS.tone);
  return (TONES as string[]).includes(stored ?? '') ? (stored as Tone) : 'gentle';
}

function initialInterval(): number {
  const value = Number.parseInt(readItem(KEYS.scanInterval) ?? '', 10);
  return Number.isFinite(value) && value >= 0 ? value : 0;
}

export const createSettingsSlice: SliceCreator<SettingsSlice> = (set) => ({
  userName: readItem(KEYS.userName) ?? '',
  tone: initialTone(),
  theme: initialTheme(),
  scanInterval: initialInterval(),
  autoLaunch: false,

  setUserName(name) {
    set({ userName: name });
  },

  saveUserName(name) {
    const trimmed = name.trim();
    if (!trimmed) return false;
    writeItem(KEYS.userName, trimmed);
    set({ userName: trimmed });
    return true;
  },

  reloadUserName() {
    set({ userName: readItem(KEYS.userName) ?? '' });
  },

  setScanInterval(days) {
    writeItem(KEYS.scanInterval, String(days));
    set({ scanInterval: days });
  },

  setTheme(theme) {
    writeItem(KEYS.theme, theme);
    set({ theme });
  },

  setTone(tone) {
    writeItem(KEYS.tone, tone);
    set({ tone });
  },

  async setAutoLaunch(enabled) {
    try {
      await invoke('set_auto_launch', { enabled });
      set({ autoLaunch: enabled });
    } catch (error) {
      logFailure('set_auto_launch', error);
    }
  },

  async loadAutoLaunch() {
    try {
      set({ autoLaunch: (await invoke<boolean>('get_auto_launch')) === true });
    } catch (error) {
      logFailure('get_auto_launch', error);
    }
  },

  async openSystemPreferences() {
    try {
      await invoke('open_system_preferences');
    } catch (error) {
      logFailure('open_system_preferences', error);
    }
  },

});
