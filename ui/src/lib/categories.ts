import type { Lang } from '../i18n';

/**
 * The category names the native side writes, in its four languages (English, Japanese, Korean, Traditional
 * Chinese). The history keeps the name in the language of the day an item was moved, so any of the four is
 * read back to its row and shown in the page's language.
 */
const NAMES: readonly (readonly [string, string, string, string])[] = [
  ["Browser Cache", "ブラウザキャッシュ", "브라우저 캐시", "瀏覽器快取"],
  ["Messaging Apps", "チャットアプリ", "메신저 앱", "通訊軟體"],
  ["System Logs", "システムログ", "시스템 로그", "系統日誌"],
  ["App Development", "アプリ開発", "앱 개발", "應用程式開發"],
  ["Developer Tools", "プログラム関連", "개발 도구", "開發工具"],
  ["Adobe", "Adobe", "Adobe", "Adobe"],
  ["Downloads", "ダウンロード", "다운로드", "下載項目"],
  ["Trash", "ゴミ箱", "휴지통", "垃圾桶"],
  ["iOS Backup", "iOS バックアップ", "iOS 백업", "iOS 備份"],
  ["Applications", "アプリ", "응용 프로그램", "應用程式"],
  ["Cache", "キャッシュ", "캐시", "快取"],
  ["App Data", "アプリデータ", "앱 데이터", "應用程式資料"],
  ["Preferences", "設定ファイル", "환경설정", "偏好設定"],
  ["Launch Agents", "常駐プロセス", "시작 에이전트", "啟動代理"],
  ["Saved State", "保存済み状態", "저장된 상태", "已儲存狀態"],
  ["Containers", "コンテナ", "컨테이너", "容器"],
  ["Other caches", "その他のキャッシュ", "기타 캐시", "其他快取"],
  ["Other", "その他", "기타", "其他"],
  ["Logs", "ログ", "로그", "日誌"],
  ["Group Containers", "グループコンテナ", "그룹 컨테이너", "群組容器"],
  ["App Bundle", "アプリ本体", "앱 본체", "應用程式本體"],
  ["System Daemons (sudo required)", "システム常駐（要sudo）", "시스템 데몬 (sudo 필요)", "系統常駐程式（需要 sudo）"],
  ["System Helpers (sudo required)", "システムヘルパー（要sudo）", "시스템 헬퍼 (sudo 필요)", "系統輔助工具（需要 sudo）"],
  ["System Package (sudo required)", "システムのパッケージ（要sudo）", "시스템 패키지 (sudo 필요)", "系統套件（需要 sudo）"],
  ["Snap System Data (sudo required)", "Snap のシステムデータ（要sudo）", "Snap 시스템 데이터 (sudo 필요)", "Snap 系統資料（需要 sudo）"],
];

const COLUMN: Record<Lang, number> = { en: 0, ja: 1, ko: 2, 'zh-TW': 3 };

const ROW_OF = new Map<string, readonly [string, string, string, string]>();
for (const row of NAMES) for (const name of row) if (!ROW_OF.has(name.toLowerCase())) ROW_OF.set(name.toLowerCase(), row);

/** A category name in `lang` when it is one the native side writes; any other name as it is. */
export function categoryLabel(raw: string, lang: Lang): string {
  const row = ROW_OF.get(raw.trim().toLowerCase());
  return row?.[COLUMN[lang]] ?? raw;
}
