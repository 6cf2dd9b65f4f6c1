// What a turn of the conversation asks for. A typed line is tested against these word lists before anything goes
// to the assistant (matching ignores case; every list but "yes" matches a word anywhere in the line); a quick reply
// names its intent in a table.
import type { Lang, MessageKey } from '../../i18n';

// "space" asks what takes the room and "slow" why the computer is slow: both are tested before the scan words, so
// neither is answered with a cleanup (a cleanup rarely makes a computer faster). The scan lists leave out the
// words of "slow" for that reason.
type WordList = 'scan' | 'uninstall' | 'orphans' | 'unused' | 'space' | 'slow' | 'yes' | 'cancel';

type WordLists = Record<WordList, readonly string[]>;

const WORDS: Partial<Record<Lang, WordLists>> = {
  ja: {
    scan: ['掃除', 'クリーン', 'スキャン', '容量', 'お掃除', '削除', 'キャッシュ', 'ゴミ', '空き', 'ストレージ', 'きれい', '片付', 'そうじ', 'クリア', '粗探し'],
    uninstall: ['アンインストール', 'アプリを消', 'アプリ消', 'を消したい', '完全削除', 'uninstall', 'を削除したい', 'を消して', 'をアンインストール'],
    orphans: ['孤立', '残骸探し', '不要データ', 'ゴミ探し', '深掃除', '残骸'],
    unused: ['使ってないアプリ', '最終使用', '未使用', 'いらないアプリ', '使わないアプリ'],
    space: ['一番容量', '容量を食', '容量食い', '容量を使', '容量を取', '場所を取', '一番大き', '大きいフォルダ', '重いファイル', '重いフォルダ', '何が容量', 'どこが容量'],
    slow: ['遅い', '重い', 'もっさり', 'カクカク', '速くし', '速くな', '高速化', 'サクサク'],
    yes: ['消す', 'はい', 'うん', 'OK', 'ok'],
    cancel: ['やめ', 'いいえ', 'やっぱ', 'キャンセル'],
  },
  en: {
    scan: ['clean', 'scan', 'storage', 'cache', 'trash', 'junk', 'delete', 'heavy', 'full', 'space', 'clutter', 'bloat', 'free up', 'clear', 'tidy', 'sweep'],
    uninstall: ['uninstall', 'remove app', 'delete app', 'get rid of', 'completely remove', 'wipe', 'clean up app'],
    orphans: ['orphan', 'leftover', 'remnant', 'dead data', 'deep clean', 'stale'],
    unused: ['unused app', 'last used', 'never used', 'old app', "app i don't use"],
    space: ['most space', 'most room', 'taking up', 'takes up', 'using up', 'uses the most', 'using the most', 'biggest', 'largest', 'where did my space', 'eating up', 'eating my', 'hogging'],
    slow: ['slow', 'sluggish', 'laggy', 'lagging', 'speed up', 'faster', 'freezes', 'freezing'],
    yes: ['delete', 'yes', 'ok', 'sure', 'go ahead', 'do it'],
    cancel: ['cancel', 'no', 'never mind', 'stop', 'nah', 'nope'],
  },
  ko: {
    scan: ['청소', '클린', '스캔', '용량', '캐시', '쓰레기', '삭제', '저장공간', '정리', '비우기'],
    uninstall: ['삭제', '앱 삭제', '제거', '언인스톨', '앱 지우기', '완전 삭제', '앱을 지워'],
    orphans: ['고아', '잔여', '찌꺼기', '불필요', '깊은 청소', '남은 데이터'],
    unused: ['안 쓰는 앱', '사용 안 함', '미사용', '필요 없는 앱', '오래된 앱'],
    space: ['차지', '가장 큰', '제일 큰', '용량을 많이', '공간을 많이', '용량을 먹', '용량 먹', '큰 폴더', '큰 파일'],
    slow: ['느려', '느린', '느리', '무거워', '무거운', '버벅', '렉 걸', '빠르게'],
    yes: ['삭제', '네', '응', '좋아', '해줘', 'ok'],
    cancel: ['취소', '아니', '그만', '됐어', '안 해'],
  },
  'zh-TW': {
    scan: ['清理', '掃描', '儲存空間', '快取', '垃圾', '刪除', '容量', '清除', '整理', '空間', '暫存'],
    uninstall: ['解除安裝', '刪除 App', '移除', '刪掉', '完全刪除', '卸載'],
    orphans: ['孤立', '殘留', '遺留', '深度清理', '垃圾資料', '殘餘'],
    unused: ['沒用的 App', '最後使用', '未使用', '不需要的 App', '很久沒用'],
    space: ['佔空間', '佔用', '佔了', '最佔', '占用', '最大的', '吃掉', '大檔案', '大資料夾'],
    slow: ['慢', '很卡', '好卡', '變卡', '卡卡', '卡頓', 'lag', '變快', '加速'],
    yes: ['刪除', '好', '是', '可以', '好的', 'ok'],
    cancel: ['取消', '不要', '算了', '不用了', '停'],
  },
};

function lists(lang: Lang): WordLists {
  return WORDS[lang] ?? (WORDS.ja as WordLists);
}

/** Whether the trimmed line holds a word of the list (for "yes": is one, whole). */
export function matches(list: WordList, text: string, lang: Lang): boolean {
  const line = text.trim().toLowerCase();
  const words = lists(lang)[list].map((w) => w.toLowerCase());
  return list === 'yes' ? words.includes(line) : words.some((w) => line.includes(w));
}

interface NamePatterns {
  find: RegExp[];
  strip: RegExp;
}

const NAME_PATTERNS: Partial<Record<Lang, NamePatterns>> = {
  ja: {
    find: [/(.+?)を(?:消|削除|アンインストール)/, /(.+?)の(?:残骸|完全削除|アンインストール)/, /(.+?)(?:消したい|削除したい|いらない)/],
    strip: /^(もう|この|その|あの)/,
  },
  en: {
    find: [/(?:uninstall|delete|remove|get rid of|wipe)\s+(.+)/i, /(.+?)(?:\s+uninstall|\s+delete|\s+remove)/i, /clean up\s+(.+)/i],
    strip: /^(the|this|that|my)\s+/i,
  },
  ko: {
    find: [/(.+?)\s*(?:삭제|제거|지워|언인스톨)/, /(.+?)의?\s*(?:찌꺼기|잔여|완전 삭제)/, /(?:삭제|제거|지워)\s*(.+)/],
    strip: /^(그|이|저)\s*/,
  },
  'zh-TW': {
    find: [/(.+?)\s*(?:刪除|移除|解除安裝|卸載)/, /(.+?)的?\s*(?:殘留|殘餘|完全刪除)/, /(?:刪除|移除|刪掉)\s*(.+)/],
    strip: /^(那個|這個|那|這)\s*/,
  },
};

/**
 * The application a line names ("Slackを消したい", "uninstall the Zoom app" gives "Zoom app"): the first pattern of
 * the language whose first group, trimmed, has 1 to 39 characters and is not empty once its leading word is
 * stripped. A language without patterns uses the English ones.
 */
export function extractAppName(text: string, lang: Lang): string | null {
  const patterns = NAME_PATTERNS[lang] ?? (NAME_PATTERNS.en as NamePatterns);
  for (const pattern of patterns.find) {
    const group = pattern.exec(text)?.[1]?.trim();
    if (!group || [...group].length > 39) continue;
    const name = group.replace(patterns.strip, '').trim();
    if (name) return name;
  }
  return null;
}

/** The catalogue key of the reply shown when the assistant fails; the raw error is never shown. */
export function assistantErrorKey(error: string, local = false): MessageKey {
  if (error.includes('AUTH_REQUIRED') || error.includes('AUTH_EXPIRED')) return 'chat.errorAuth';
  if (error.includes('RATE_LIMITED')) return 'chat.errorRate';
  // A model server of this computer's own set-up: what to check is its address, its model, or whether it runs.
  if (/timed out/i.test(error)) return local ? 'chat.errorLocalTimeout' : 'chat.errorNetwork';
  if (local && /API_ERROR_404\b/.test(error)) return 'chat.errorLocalNotFound';
  if (local && /connect|resolve|refused|unreachable/i.test(error)) return 'chat.errorLocalUnreachable';
  if (error.includes('API request failed')) return 'chat.errorNetwork';
  if (local && /API_ERROR_\d+/.test(error)) return 'chat.errorLocalGeneral';
  return 'chat.errorGeneral';
}

/**
 * What a turn asks the mascot to do: look for an application's leftovers, for orphans or unused applications,
 * tell what takes the most room or why the computer may be slow, scan, confirm or drop the offered move, ask for
 * another application's name, offer a move of all or of the safe items, open the list for picking, sign in, or pass
 * the line to the assistant.
 */
export type Intent =
  | 'leftovers'
  | 'orphans'
  | 'unused'
  | 'space'
  | 'slow'
  | 'scan'
  | 'confirm'
  | 'cancel'
  | 'askOther'
  | 'offerAll'
  | 'offerSafe'
  | 'pickManually'
  | 'signIn'
  | 'assistant';

export type Turn = { kind: 'leftovers'; name: string } | { kind: Exclude<Intent, 'leftovers'> };

/** The intent of each quick reply; any other one (thanks, just chat, tell me more) goes to the assistant. */
const QUICK_REPLY_INTENTS: Partial<Record<string, Exclude<Intent, 'leftovers'>>> = {
  'qr.clean': 'scan',
  'qr.rescan': 'scan',
  'qr.moreSearch': 'scan',
  'qr.searchOrphans': 'orphans',
  'qr.searchUnused': 'unused',
  'qr.space': 'space',
  'qr.searchOther': 'askOther',
  'qr.deleteAll': 'offerAll',
  'qr.safeOnly': 'offerSafe',
  'qr.selectManual': 'pickManually',
  'qr.cancel': 'cancel',
  'qr.later': 'cancel',
  'qr.signIn': 'signIn',
  'qr.delete': 'confirm',
};

export function quickReplyTurn(key: string): Turn {
  return { kind: QUICK_REPLY_INTENTS[key] ?? 'assistant' };
}

/** Which turn a typed line starts, its word lists tested in this order. */
export function classify(text: string, lang: Lang, deletionPending: boolean): Turn {
  if (matches('uninstall', text, lang)) {
    const name = extractAppName(text, lang);
    if (name) return { kind: 'leftovers', name };
  }
  if (matches('orphans', text, lang)) return { kind: 'orphans' };
  if (matches('unused', text, lang)) return { kind: 'unused' };
  if (matches('space', text, lang)) return { kind: 'space' };
  if (matches('slow', text, lang)) return { kind: 'slow' };
  if (matches('scan', text, lang)) return { kind: 'scan' };
  if (deletionPending && matches('yes', text, lang)) return { kind: 'confirm' };
  if (deletionPending && matches('cancel', text, lang)) return { kind: 'cancel' };
  return { kind: 'assistant' };
}
