import { pickLanguage, type Lang } from '../i18n';
import { INITIAL_APP_VERSION } from '../lib/constants';
import { parseHistory } from '../lib/history';
import { KEYS, readItem } from '../lib/persist';
import type {
  AppUsageInfo,
  AuthState,
  DiskInfo,
  HistorySample,
  LastQuickClean,
  OrphanedApp,
  ScanResult,
  StorageBreakdown,
  SubDirInfo,
} from '../types';

export type TabId = 'ohanashi' | 'real' | 'tonikaku' | 'settings';
export const TABS: TabId[] = ['ohanashi', 'real', 'tonikaku', 'settings'];
export type OnboardStep = 0 | 1 | 2 | 3;
export type Tone = 'gentle' | 'friendly' | 'angry';
export const TONES: Tone[] = ['gentle', 'friendly', 'angry'];
export type RealSubView = 'scan' | 'orphans' | 'usage';
export type DemoScenario = 'scan' | 'after' | 'orphans';

export interface ChatMessage {
  type: 'text';
  from: 'user' | 'nokira';
  text: string;
  quickReplies?: { key: string }[];
}

export interface CleaningResult {
  freed: number;
  /** -1 when the new free space is unknown. */
  newFree: number;
}

export interface UpdateAvailable {
  version: string;
  body: string | null;
}

export const SIGNED_OUT: AuthState = { is_authenticated: false, user_id: null, email: null, display_name: null };

export interface PageData {
  lang: Lang;
  tab: TabId;
  onboardStep: OnboardStep;
  userName: string;
  diskInfo: DiskInfo | null;
  storageBreakdown: StorageBreakdown | null;
  storageHistory: HistorySample[];
  scanResults: ScanResult[];
  totalCleanable: number;
  selectedPaths: Set<string>;
  expandedGroups: Set<string>;
  expandedItems: Set<string>;
  subDirCache: Map<string, SubDirInfo[]>;
  scanning: boolean;
  scanProgress: number;
  deleting: boolean;
  chatMessages: ChatMessage[];
  isTyping: boolean;
  pendingDelete: boolean;
  realOrphans: OrphanedApp[] | null;
  realUsage: AppUsageInfo[] | null;
  realSubView: RealSubView;
  realResult: string | null;
  tonikakuOn: boolean;
  quickResult: string | null;
  tone: Tone;
  scanInterval: number;
  autoLaunch: boolean;
  folderAccessReady: boolean;
  operationError: string | null;
  confirmation: string | null;
  cleaningPhase: 'cleaning' | 'done' | null;
  cleaningResult: CleaningResult | null;
  /** A move is running (runCleaning refuses re-entry). */
  moveRunning: boolean;
  demoUnlocked: boolean;
  demoMode: boolean;
  demoScenario: DemoScenario;
  appVersion: string;
  authState: AuthState;
  authLoading: boolean;
  authError: string | null;
  updateAvailable: UpdateAvailable | null;
  updateProgress: number | null;
  updateInstalling: boolean;
  updateError: boolean;
  lastQuickClean: LastQuickClean | null;
}

export function parseLastQuickClean(raw: string | null): LastQuickClean | null {
  if (raw === null) return null;
  try {
    const v = JSON.parse(raw) as Partial<LastQuickClean> | null;
    if (v && typeof v.date === 'string' && typeof v.count === 'number' && typeof v.freed === 'number') {
      return { date: v.date, count: v.count, freed: v.freed };
    }
  } catch {
    // Unreadable: shown as absent.
  }
  return null;
}

function initialStep(): OnboardStep {
  if (readItem(KEYS.onboarded) !== null) return 3;
  if (readItem(KEYS.onboardProgress) === '2') return 2;
  return 0;
}

function initialTone(): Tone {
  const stored = readItem(KEYS.tone);
  return (TONES as string[]).includes(stored ?? '') ? (stored as Tone) : 'gentle';
}

function initialInterval(): number {
  const value = Number.parseInt(readItem(KEYS.scanInterval) ?? '', 10);
  return Number.isFinite(value) && value >= 0 ? value : 0;
}

function initialScenario(): DemoScenario {
  const stored = readItem(KEYS.demoScenario);
  return stored === 'after' || stored === 'orphans' ? stored : 'scan';
}

function browserLanguage(): string | undefined {
  return typeof navigator === 'undefined' ? undefined : navigator.language;
}

/** The state at load, read from the page's storage. */
export function initialData(): PageData {
  return {
    lang: pickLanguage(readItem(KEYS.appLanguage), browserLanguage()),
    tab: 'real',
    onboardStep: initialStep(),
    userName: readItem(KEYS.userName) ?? '',
    diskInfo: null,
    storageBreakdown: null,
    storageHistory: parseHistory(readItem(KEYS.storageHistory)),
    scanResults: [],
    totalCleanable: 0,
    selectedPaths: new Set(),
    expandedGroups: new Set(),
    expandedItems: new Set(),
    subDirCache: new Map(),
    scanning: false,
    scanProgress: 0,
    deleting: false,
    chatMessages: [],
    isTyping: false,
    pendingDelete: false,
    realOrphans: null,
    realUsage: null,
    realSubView: 'scan',
    realResult: null,
    tonikakuOn: false,
    quickResult: null,
    tone: initialTone(),
    scanInterval: initialInterval(),
    autoLaunch: false,
    folderAccessReady: readItem(KEYS.folderAccessPrepared) === '1',
    operationError: null,
    confirmation: null,
    cleaningPhase: null,
    cleaningResult: null,
    moveRunning: false,
    demoUnlocked: readItem(KEYS.demoUnlocked) === 'true',
    demoMode: readItem(KEYS.demoMode) === 'true',
    demoScenario: initialScenario(),
    appVersion: INITIAL_APP_VERSION,
    authState: SIGNED_OUT,
    authLoading: true,
    authError: null,
    updateAvailable: null,
    updateProgress: null,
    updateInstalling: false,
    updateError: false,
    lastQuickClean: parseLastQuickClean(readItem(KEYS.lastQuickClean)),
  };
}
