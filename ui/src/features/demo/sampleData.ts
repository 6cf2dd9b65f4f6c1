// The sample data demo mode shows in every tab: a full disk, a cache scan, orphaned data, installed applications
// and the leftovers of two applications. The texts are in the page's language (the categories are the native
// side's Japanese names, shown in the page's language like a real scan's); the paths follow the home layout, so a
// picture taken on Linux shows a Linux home.
import type { HomeLayout, Lang } from '../../i18n';
import { totalSize } from '../../lib/sizes';
import type { AppUsageInfo, DiskInfo, OrphanedApp, ScanResult, SpaceNode, SpaceScan, StorageBreakdown } from '../../types';

export interface SampleRemnant {
  location: string;
  path: string;
  size_bytes: number;
  needs_sudo: boolean;
  description: string;
}

export interface SampleLeftovers {
  app_name: string;
  bundle_id: string | null;
  remnants: SampleRemnant[];
  total_size: number;
  sudo_commands: string[];
}

export interface SampleData {
  disk: DiskInfo;
  breakdown: StorageBreakdown;
  scan: ScanResult[];
  orphans: OrphanedApp[];
  apps: AppUsageInfo[];
  /** Keyed by a lower-case word that a leftovers query contains. */
  leftovers: { key: string; result: SampleLeftovers }[];
  userName: string;
  /** The map of the sample home folder (no folder in it at the depth limit). */
  space: SpaceScan;
}

const GB = 1024 ** 3;
const MB = 1024 ** 2;

const DISK: DiskInfo = { total_bytes: 245_107_195_904, free_bytes: 11_811_160_064, used_bytes: 233_296_035_840 };

function places(layout: HomeLayout) {
  if (layout === 'xdg') {
    const home = '/home/sample';
    return {
      home,
      chrome: `${home}/.cache/google-chrome`,
      firefox: `${home}/.cache/mozilla`,
      slack: `${home}/.config/Slack/Cache`,
      discord: `${home}/.config/discord/Cache`,
      npm: `${home}/.npm/_cacache`,
      logs: `${home}/.local/share/xorg`,
      simulator: `${home}/.local/share/Trash/files`,
      data: `${home}/.local/share`,
      config: `${home}/.config`,
      apps: `${home}/Applications`,
      appSuffix: '.AppImage',
    };
  }
  const home = '/Users/sample';
  return {
    home,
    chrome: `${home}/Library/Caches/Google/Chrome`,
    firefox: `${home}/Library/Caches/com.apple.Safari`,
    slack: `${home}/Library/Caches/com.tinyspeck.slackmacgap`,
    discord: `${home}/Library/Caches/notion.id`,
    npm: `${home}/.npm/_cacache`,
    logs: `${home}/Library/Logs`,
    simulator: `${home}/Library/Developer/CoreSimulator`,
    data: `${home}/Library/Application Support`,
    config: `${home}/Library/Preferences`,
    apps: '/Applications',
    appSuffix: '.app',
  };
}

/** The scan items' descriptions, in the order of the sample scan. */
const SCAN_TEXTS: Record<Lang, readonly string[]> = {
  ja: [
    'Chrome の一時データ。パスワードやブックマークは消えんよ',
    'ブラウザの一時データ。パスワードやブックマークは消えんよ',
    'Slack のキャッシュ。ログインしたままで消せるよ',
    'アプリのキャッシュ。必要になったらまた作るけん消してOK',
    'JavaScript の一時データ。開発しないなら消してOK',
    'ログ。不具合を調べとるなら残しとこう',
    '中身を確認してから消そう',
  ],
  en: [
    'Chrome temporary data. Passwords and bookmarks stay.',
    'Browser temporary data. Passwords and bookmarks stay.',
    'Slack cache. You stay signed in.',
    'App cache. The app makes it again when it needs it.',
    'JavaScript temporary data. Fine to move if you do not develop.',
    'Logs. Keep them if you are looking into a problem.',
    'Check what is inside before moving it.',
  ],
  ko: [
    'Chrome 임시 데이터. 비밀번호와 북마크는 그대로예요.',
    '브라우저 임시 데이터. 비밀번호와 북마크는 그대로예요.',
    'Slack 캐시. 로그인 상태는 유지돼요.',
    '앱 캐시. 필요하면 앱이 다시 만들어요.',
    'JavaScript 임시 데이터. 개발을 하지 않으면 옮겨도 돼요.',
    '로그. 문제를 조사 중이면 남겨 두세요.',
    '옮기기 전에 내용을 확인하세요.',
  ],
  'zh-TW': [
    'Chrome 暫存資料。密碼和書籤不會消失。',
    '瀏覽器暫存資料。密碼和書籤不會消失。',
    'Slack 快取。登入狀態會保留。',
    'App 快取。需要時 App 會重新產生。',
    'JavaScript 暫存資料。不做開發的話可以移走。',
    '日誌。正在調查問題的話請保留。',
    '移走前請先確認內容。',
  ],
};

/** The sample applications' descriptions, in their order. */
const APP_TEXTS: Record<Lang, readonly string[]> = {
  ja: ['写真編集アプリ', 'ゲームランチャー', 'ビデオ会議', 'メモ'],
  en: ['Photo editor', 'Game launcher', 'Video meetings', 'Notes'],
  ko: ['사진 편집 앱', '게임 런처', '화상 회의', '메모'],
  'zh-TW': ['相片編輯 App', '遊戲啟動器', '視訊會議', '備忘錄'],
};

const SETTINGS_OF: Record<Lang, string> = {
  ja: '{{name}} の設定',
  en: '{{name}} settings',
  ko: '{{name}} 설정',
  'zh-TW': '{{name}} 的設定',
};

const DAY = 86_400_000;

function daysAgo(days: number, now: number): string {
  return new Date(now - days * DAY).toISOString();
}

export function sampleData(layout: HomeLayout, now = Date.now(), lang: Lang = 'ja'): SampleData {
  const at = places(layout);
  const said = (list: readonly string[], i: number) => list[i] ?? '';
  const scan: ScanResult[] = [
    { category: 'ブラウザキャッシュ', path: at.chrome, size_bytes: 3.2 * GB, description: 'Chrome の一時データ。パスワードやブックマークは消えんよ', safety: 'safe' },
    { category: 'ブラウザキャッシュ', path: at.firefox, size_bytes: 1.4 * GB, description: 'ブラウザの一時データ。パスワードやブックマークは消えんよ', safety: 'safe' },
    { category: 'チャットアプリ', path: at.slack, size_bytes: 860 * MB, description: 'Slack のキャッシュ。ログインしたままで消せるよ', safety: 'safe' },
    { category: 'チャットアプリ', path: at.discord, size_bytes: 420 * MB, description: 'アプリのキャッシュ。必要になったらまた作るけん消してOK', safety: 'safe' },
    { category: 'プログラム関連', path: at.npm, size_bytes: 1.1 * GB, description: 'JavaScript の一時データ。開発しないなら消してOK', safety: 'safe' },
    { category: 'システムログ', path: at.logs, size_bytes: 310 * MB, description: 'ログ。不具合を調べとるなら残しとこう', safety: 'confirm' },
    { category: 'アプリ開発', path: at.simulator, size_bytes: 6.8 * GB, description: '中身を確認してから消そう', safety: 'confirm' },
  ].map((item, i) => ({ ...item, description: said(SCAN_TEXTS[lang], i), size_bytes: Math.round(item.size_bytes) }));
  const app = (name: string) => `${at.apps}/${name}${at.appSuffix}`;
  const apps: AppUsageInfo[] = [
    { name: 'Photo Studio', path: app('Photo Studio'), size_bytes: Math.round(2.6 * GB), last_used: daysAgo(210, now), days_unused: 210, bundle_id: 'com.example.photostudio', description: '写真編集アプリ', safety: 'safe' },
    { name: 'Game Launcher', path: app('Game Launcher'), size_bytes: Math.round(1.9 * GB), last_used: daysAgo(120, now), days_unused: 120, bundle_id: 'com.example.games', description: 'ゲームランチャー', safety: 'safe' },
    { name: 'Meeting', path: app('Meeting'), size_bytes: 410 * MB, last_used: daysAgo(3, now), days_unused: 3, bundle_id: 'com.example.meeting', description: 'ビデオ会議', safety: 'caution' },
    { name: 'Notes', path: app('Notes'), size_bytes: 90 * MB, last_used: daysAgo(0, now), days_unused: 0, bundle_id: 'com.example.notes', description: 'メモ', safety: 'important' },
  ].map((item, i) => ({ ...item, description: said(APP_TEXTS[lang], i) }));
  const orphans: OrphanedApp[] = [
    { app_name: 'OldEditor', paths: [`${at.data}/OldEditor`, `${at.config}/oldeditor`], total_size: 740 * MB },
    { app_name: 'TrialVPN', paths: [`${at.data}/TrialVPN`], total_size: 120 * MB },
    { app_name: 'PhotoLab', paths: [`${at.data}/PhotoLab`, `${at.config}/photolab`], total_size: Math.round(1.3 * GB) },
  ];
  const remnants = (name: string, sizes: number[]): SampleLeftovers => {
    const list: SampleRemnant[] = [
      { location: 'アプリデータ', path: `${at.data}/${name}`, size_bytes: sizes[0] ?? 0, needs_sudo: false, description: name },
      { location: '設定ファイル', path: `${at.config}/${name.toLowerCase()}`, size_bytes: sizes[1] ?? 0, needs_sudo: false, description: SETTINGS_OF[lang].replace('{{name}}', name) },
    ];
    return { app_name: name, bundle_id: null, remnants: list, total_size: totalSize(list), sudo_commands: [] };
  };
  return {
    disk: DISK,
    breakdown: { total_bytes: DISK.total_bytes, free_bytes: DISK.free_bytes, categories: [{ name: 'used', size_bytes: DISK.used_bytes, color: '#7652df' }] },
    scan,
    orphans,
    apps,
    leftovers: [
      { key: 'zoom', result: remnants('Zoom', [380 * MB, 2 * MB]) },
      { key: 'slack', result: remnants('Slack', [910 * MB, 1 * MB]) },
    ],
    userName: 'Aki',
    space: sampleSpace(at.home),
  };
}

function sampleSpace(home: string): SpaceScan {
  const folder = (name: string, size: number, children: SpaceNode[] = []): SpaceNode => ({
    name,
    path: `${home}/${name}`,
    kind: 'folder',
    size_bytes: Math.round(size),
    children: children.map((c) => ({ ...c, path: `${home}/${name}/${c.name}` })),
  });
  const file = (name: string, size: number): SpaceNode => ({ name, path: '', kind: 'file', size_bytes: Math.round(size) });
  const children = [
    folder('Videos', 48 * GB, [file('trip-2024.mov', 31 * GB), file('wedding.mp4', 17 * GB)]),
    folder('Pictures', 22 * GB, [file('camera-roll.zip', 22 * GB)]),
    folder('Downloads', 9.5 * GB, [file('installer.iso', 6 * GB), file('dataset.tar.gz', 3.5 * GB)]),
    folder('Documents', 4.2 * GB, [file('thesis.pdf', 0.2 * GB), file('scans.zip', 4 * GB)]),
  ];
  const total = totalSize(children);
  return {
    path: home,
    depth: 3,
    size_bytes: total,
    tree: { name: home.slice(home.lastIndexOf('/') + 1), path: home, kind: 'folder', size_bytes: total, children },
    largest_files: [
      { path: `${home}/Videos/trip-2024.mov`, size_bytes: 31 * GB, accessed: 1_760_000_000, modified: 1_720_000_000 },
      { path: `${home}/Downloads/installer.iso`, size_bytes: 6 * GB, accessed: 1_740_000_000, modified: 1_700_000_000 },
    ],
    unreadable: 0,
  };
}
