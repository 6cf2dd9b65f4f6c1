#pragma once

#include "core/lang.hpp"

// The group labels that category detection and the cache scan share, so a cleaned cache is
// logged under the group it was shown in.
namespace pocavel::storage::labels {

inline constexpr Label kBrowserCache{"Browser Cache", "ブラウザキャッシュ", "브라우저 캐시", "瀏覽器快取"};
inline constexpr Label kMessagingApps{"Messaging Apps", "チャットアプリ", "메신저 앱", "通訊軟體"};
inline constexpr Label kSystemLogs{"System Logs", "システムログ", "시스템 로그", "系統日誌"};
inline constexpr Label kAppDevelopment{"App Development", "アプリ開発", "앱 개발", "應用程式開發"};
inline constexpr Label kDeveloperTools{"Developer Tools", "プログラム関連", "개발 도구", "開發工具"};
inline constexpr Label kAdobe{"Adobe", "Adobe", "Adobe", "Adobe"};
inline constexpr Label kDownloads{"Downloads", "ダウンロード", "다운로드", "下載項目"};
inline constexpr Label kTrash{"Trash", "ゴミ箱", "휴지통", "垃圾桶"};
inline constexpr Label kIosBackup{"iOS Backup", "iOS バックアップ", "iOS 백업", "iOS 備份"};

}  // namespace pocavel::storage::labels
