/*
 * Holds every fixed sentence and column heading the command line prints, each as a Label whose
 * four literals are in the field order English, Japanese, Korean, Traditional Chinese, so a caller
 * picks the text with Label::in for the chosen Lang. All entries are constexpr string literals, so
 * the table has no state and needs no setup. Several labels are prefixes or suffixes to be joined
 * to a count, option, path or command, and each carries its own spacing per language.
 */
#pragma once

#include "core/lang.hpp"

// What the command line says to a person, in the four languages of the page.
namespace pocavel::cli::texts {

// The help screen, one whole literal per language; the descriptions are lined up with spaces
// inside each literal, so an added command needs the same padding in all four, and the exit
// statuses 0, 1 and 2 it names must stay in step with what the commands return.
inline constexpr Label kUsage{
    "usage: pocavel COMMAND [OPTIONS]\n"
    "\n"
    "  scan [--all] [--json]                      what can be cleaned, largest first\n"
    "  clean [--safe | PATH...] [--dry-run] [--yes]  move items to the Trash\n"
    "  undo [--last | PATH...]                    put items back from the Trash\n"
    "  history [--json]                           what was moved, newest first\n"
    "  apps [--json]                              installed applications, longest unused first\n"
    "  leftovers NAME [--json]                    what an application left in the home folder\n"
    "  projects [--json] [ROOT...]               project build and dependency folders\n"
    "  toolchains [--json]                        toolchains and environments nothing uses\n"
    "  system [--json]                            system space and the commands that free it\n"
    "  space [PATH] [--json]                      where the space of a folder (the home folder) went\n"
    "  --version                                  the program's version\n"
    "\n"
    "Without a command the window opens; `pocavel --browser` serves the page to a browser.\n"
    "Exit status: 0 done, 1 some items failed, 2 the command line could not be used.\n",
    "使い方: pocavel コマンド [オプション]\n"
    "\n"
    "  scan [--all] [--json]                      掃除できるものを大きい順に表示\n"
    "  clean [--safe | PATH...] [--dry-run] [--yes]  項目をゴミ箱へ移動\n"
    "  undo [--last | PATH...]                    ゴミ箱から元に戻す\n"
    "  history [--json]                           移動した項目(新しい順)\n"
    "  apps [--json]                              インストール済みアプリ(長く使っていない順)\n"
    "  leftovers NAME [--json]                    アプリがホームフォルダに残したもの\n"
    "  projects [--json] [ROOT...]               プロジェクトのビルド・依存フォルダ\n"
    "  toolchains [--json]                        使われていないツールチェーンと環境\n"
    "  system [--json]                            システムの容量と、それを空けるコマンド\n"
    "  space [PATH] [--json]                      フォルダ(ホームフォルダ)の容量の内訳\n"
    "  --version                                  バージョン\n"
    "\n"
    "コマンドなしでウィンドウが開きます。`pocavel --browser` はブラウザにページを出します。\n"
    "終了ステータス: 0 完了、1 一部の項目が失敗、2 コマンドラインが使えない。\n",
    "사용법: pocavel 명령 [옵션]\n"
    "\n"
    "  scan [--all] [--json]                      정리할 수 있는 항목 (큰 순서)\n"
    "  clean [--safe | PATH...] [--dry-run] [--yes]  항목을 휴지통으로 이동\n"
    "  undo [--last | PATH...]                    휴지통에서 되돌리기\n"
    "  history [--json]                           이동한 항목 (최신순)\n"
    "  apps [--json]                              설치된 앱 (오래 사용하지 않은 순)\n"
    "  leftovers NAME [--json]                    앱이 홈 폴더에 남긴 항목\n"
    "  projects [--json] [ROOT...]               프로젝트 빌드·의존성 폴더\n"
    "  toolchains [--json]                        사용하지 않는 툴체인과 환경\n"
    "  system [--json]                            시스템 공간과 이를 비우는 명령\n"
    "  space [PATH] [--json]                      폴더(홈 폴더)의 공간을 차지하는 항목\n"
    "  --version                                  버전\n"
    "\n"
    "명령 없이 실행하면 창이 열립니다. `pocavel --browser`는 브라우저에 페이지를 엽니다.\n"
    "종료 상태: 0 완료, 1 일부 항목 실패, 2 명령줄을 사용할 수 없음.\n",
    "用法: pocavel 指令 [選項]\n"
    "\n"
    "  scan [--all] [--json]                      可清理的項目(由大到小)\n"
    "  clean [--safe | PATH...] [--dry-run] [--yes]  將項目移到垃圾桶\n"
    "  undo [--last | PATH...]                    從垃圾桶還原\n"
    "  history [--json]                           已移動的項目(由新到舊)\n"
    "  apps [--json]                              已安裝的應用程式(最久未使用者在前)\n"
    "  leftovers NAME [--json]                    應用程式在主資料夾留下的項目\n"
    "  projects [--json] [ROOT...]               專案的建置與相依資料夾\n"
    "  toolchains [--json]                        無人使用的工具鏈與環境\n"
    "  system [--json]                            系統空間與釋放它的指令\n"
    "  space [PATH] [--json]                      資料夾(主資料夾)的空間用在哪裡\n"
    "  --version                                  版本\n"
    "\n"
    "不帶指令會開啟視窗;`pocavel --browser` 在瀏覽器中提供頁面。\n"
    "結束狀態:0 完成,1 部分項目失敗,2 無法使用此命令列。\n"};

// A prefix with the offending option appended straight after it; the English, Japanese and Korean
// forms end in a space, the Traditional Chinese one in a colon alone.
inline constexpr Label kUnknownOption{"unknown option: ", "不明なオプション: ", "알 수 없는 옵션: ", "未知的選項:"};
inline constexpr Label kScanning{"Scanning...", "スキャン中...", "검사 중...", "掃描中..."};
// Column headings of the scan table; they are plain words, so any alignment is left to the code
// that prints them.
inline constexpr Label kSize{"SIZE", "サイズ", "크기", "大小"};
inline constexpr Label kRating{"RATING", "判定", "판정", "判定"};
inline constexpr Label kPath{"PATH", "パス", "경로", "路徑"};
inline constexpr Label kWhat{"WHAT IT IS", "内容", "설명", "說明"};
// A total line's label; the item count suffixes below are appended to a number.
inline constexpr Label kTotal{"Total", "合計", "합계", "合計"};
// Only English tells several items from one; the Korean suffix has no leading space because its
// counter attaches directly to the number, e.g. "3개 항목".
inline constexpr Label kItems{" items", " 項目", "개 항목", " 個項目"};
inline constexpr Label kOneItem{" item", " 項目", "개 항목", " 個項目"};
inline constexpr Label kNothingFound{"Nothing to clean here.", "掃除するものは見つからんかったよ。",
                                     "정리할 항목이 없습니다.", "沒有需要清理的項目。"};
// The three rating words, lowercase in English.
inline constexpr Label kSafe{"safe", "安全", "안전", "安全"};
inline constexpr Label kConfirm{"confirm", "要確認", "확인 필요", "需確認"};
inline constexpr Label kDanger{"danger", "危険", "위험", "危險"};

// The usage error for clean, matching the [--safe | PATH...] form in kUsage; keep both in step if
// the options change.
inline constexpr Label kCleanNeedsWhat{"clean needs --safe or at least one PATH",
                                       "clean には --safe か PATH を一つ以上指定してね",
                                       "clean에는 --safe 또는 PATH가 하나 이상 필요합니다",
                                       "clean 需要 --safe 或至少一個 PATH"};
// A heading printed before the list of items that would be moved.
inline constexpr Label kWouldMove{"Would move to the Trash:", "ゴミ箱へ移動する項目:", "휴지통으로 이동할 항목:",
                                  "將移到垃圾桶的項目:"};
// Ends in a space in every language so the answer is typed on the same line.
inline constexpr Label kAsk{"Move these to the Trash? [y/N] ", "これらをゴミ箱へ移動する? [y/N] ",
                            "이 항목들을 휴지통으로 옮길까요? [y/N] ", "要將這些移到垃圾桶嗎?[y/N] "};
// Names the --yes flag of clean as listed in kUsage.
inline constexpr Label kNotATerminal{"not on a terminal: add --yes to move without asking",
                                     "端末ではないけん確認できんよ: 確認なしで移動するには --yes を付けてね",
                                     "터미널이 아닙니다: 묻지 않고 옮기려면 --yes를 추가하세요",
                                     "不在終端機上:加上 --yes 即可不經確認直接移動"};
inline constexpr Label kCancelled{"Nothing was moved.", "何も移動しとらんよ。", "아무것도 옮기지 않았습니다.",
                                  "沒有移動任何項目。"};
inline constexpr Label kMoved{"moved", "移動済み", "이동함", "已移動"};
inline constexpr Label kFailed{"failed", "失敗", "실패", "失敗"};
// Names the `undo --last` form from kUsage, so a renamed option must be changed here as well.
inline constexpr Label kHowToUndo{"To put them back: pocavel undo --last",
                                  "元に戻すには: pocavel undo --last",
                                  "되돌리려면: pocavel undo --last",
                                  "若要還原:pocavel undo --last"};
inline constexpr Label kTrashNote{"Moving to the Trash frees the space once the Trash is emptied.",
                                  "ゴミ箱を空にすると容量が空くよ。",
                                  "휴지통을 비우면 공간이 확보됩니다.",
                                  "清空垃圾桶後才會釋放空間。"};
// The undo counterpart of kCleanNeedsWhat, matching [--last | PATH...] in kUsage.
inline constexpr Label kUndoNeedsWhat{"undo needs --last or at least one PATH",
                                      "undo には --last か PATH を一つ以上指定してね",
                                      "undo에는 --last 또는 PATH가 하나 이상 필요합니다",
                                      "undo 需要 --last 或至少一個 PATH"};
// Unlike kNoHistory, this one also says why nothing can be put back.
inline constexpr Label kNothingToUndo{"Nothing to put back: no cleanup is recorded.",
                                      "戻すものはないよ: 掃除の記録がないけん。",
                                      "되돌릴 항목이 없습니다: 기록된 정리가 없습니다.",
                                      "沒有可還原的項目:沒有清理紀錄。"};
inline constexpr Label kPutBack{"put back", "元に戻した", "되돌림", "已還原"};
inline constexpr Label kNoHistory{"No cleanup is recorded yet.", "まだ掃除の記録はないよ。", "아직 정리 기록이 없습니다.",
                                  "尚無清理紀錄。"};
// Column headings; kNever's text means unknown in all four languages, not never.
inline constexpr Label kDate{"DATE", "日時", "날짜", "日期"};
inline constexpr Label kCategory{"CATEGORY", "カテゴリ", "분류", "類別"};
inline constexpr Label kName{"NAME", "名前", "이름", "名稱"};
inline constexpr Label kLastUsed{"LAST USED", "最終使用", "마지막 사용", "上次使用"};
inline constexpr Label kNever{"unknown", "不明", "알 수 없음", "不明"};
// Prefixes followed by a command; the Japanese, Korean and English forms end in a space, the
// Traditional Chinese ones in a colon.
inline constexpr Label kFreeWith{"to free it, run: ", "空けるには: ", "비우려면 실행: ", "若要釋放,請執行:"};
inline constexpr Label kRemoveWith{"remove with: ", "削除コマンド: ", "제거 명령: ", "移除指令:"};
inline constexpr Label kLeftoversNeedName{"leftovers needs the application's NAME", "leftovers にはアプリの名前 (NAME) を指定してね",
                                          "leftovers에는 앱 이름(NAME)이 필요합니다", "leftovers 需要應用程式名稱 (NAME)"};
inline constexpr Label kNoLeftovers{"Nothing left behind was found.", "残りものは見つからんかったよ。",
                                    "남은 항목을 찾지 못했습니다.", "沒有找到殘留項目。"};
// Column and row words for a breakdown by share, with kOtherParts as the name of a remainder row.
inline constexpr Label kShare{"SHARE", "割合", "비율", "比例"};
inline constexpr Label kOtherParts{"other", "その他", "기타", "其他"};
inline constexpr Label kLargestFiles{"Largest files:", "大きなファイル:", "큰 파일:", "大型檔案:"};
inline constexpr Label kOpened{"LAST OPENED", "最終アクセス", "마지막 접근", "上次存取"};
// A suffix after whatever could not be read; English and Japanese begin with a space, while the
// Korean one attaches its particle to the word before it.
inline constexpr Label kLeftOut{" could not be read and were left out.", " は読めんかったけん数えとらんよ。",
                                "을(를) 읽을 수 없어 제외했습니다.", "無法讀取,已略過。"};
// The prefix put before an error message, with the same spacing rules as kUnknownOption.
inline constexpr Label kError{"error: ", "エラー: ", "오류: ", "錯誤:"};

}  // namespace pocavel::cli::texts
