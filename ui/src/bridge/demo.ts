// Demo mode's transport: page commands answered from sample data after a short, realistic delay, and nothing
// reaching native code. The capture tools and the shell's operations stay native (see invokeNative).
import { isLang, translate, type Lang } from '../i18n';
import type { SampleData } from '../features/demo/sampleData';
import { BridgeError, type Transport } from './transport';

/**
 * Sample assistant replies per language, for the quick replies thanks, just chat and tell me more (matched by
 * their own texts in that language), then a default.
 */
const REPLIES: Record<Lang, { thanks: string; chat: string; detail: string; fallback: string }> = {
  ja: {
    thanks: 'どういたしまして！またいつでも呼んでね 👻',
    chat: 'ええよ〜！最近なんか面白いことあった？',
    detail: 'キャッシュはアプリがまた作れる一時データやけん、消しても大丈夫なんよ。',
    fallback: 'なるほどね！ほかに気になることある？',
  },
  en: {
    thanks: "You're welcome! Call me anytime 👻",
    chat: 'Sure thing! Anything fun happen lately?',
    detail: 'Caches are temporary data apps can rebuild, so clearing them is safe.',
    fallback: 'Got it! Anything else on your mind?',
  },
  ko: {
    thanks: '천만에! 언제든 불러 줘 👻',
    chat: '좋아~! 요즘 재밌는 일 있었어?',
    detail: '캐시는 앱이 다시 만들 수 있는 임시 데이터라서 지워도 괜찮아.',
    fallback: '그렇구나! 또 궁금한 거 있어?',
  },
  'zh-TW': {
    thanks: '不客氣！隨時叫我喔 👻',
    chat: '好啊～最近有什麼好玩的事嗎？',
    detail: '快取是 App 可以重新產生的暫存資料，刪掉也沒關係喔。',
    fallback: '原來如此！還有其他想問的嗎？',
  },
};

const KEYWORDS = [
  ['qr.thanks', 'thanks'],
  ['qr.chat', 'chat'],
  ['qr.detail', 'detail'],
] as const;

function replyFor(args: Record<string, unknown>): string {
  const lang: Lang = isLang(args.lang) ? args.lang : 'ja';
  const history = Array.isArray(args.history) ? (args.history as { role?: unknown; text?: unknown }[]) : [];
  const lastUser = [...history].reverse().find((turn) => turn.role === 'user');
  const text = typeof lastUser?.text === 'string' ? lastUser.text.toLowerCase() : '';
  const replies = REPLIES[lang];
  // English's quick replies read "Thanks!", "Just chat": the keyword is the text without its punctuation.
  const hit = KEYWORDS.find(([key]) => text.includes(translate(lang, key).toLowerCase().replace(/[!！]$/, '')));
  return hit ? replies[hit[1]] : replies.fallback;
}

const wait = (ms: number) => new Promise<void>((done) => setTimeout(done, ms));

export function demoTransport(sample: SampleData, inLanguage: (lang: Lang) => SampleData = () => sample): Transport {
  // The commands that name things in a language answer in the one they are asked for, as the native side does.
  const told = (args: Record<string, unknown>) => (isLang(args.lang) ? inLanguage(args.lang) : sample);
  const answers: Record<string, [number, (args: Record<string, unknown>) => unknown]> = {
    get_disk_info: [200, () => sample.disk],
    get_storage_breakdown: [300, () => sample.breakdown],
    scan_caches: [1500, (args) => told(args).scan],
    scan_orphaned_data: [2000, () => sample.orphans],
    scan_app_usage: [1200, (args) => told(args).apps],
    scan_app_remnants: [
      1500,
      (args) => {
        const query = typeof args.query === 'string' ? args.query.toLowerCase() : '';
        const { leftovers } = told(args);
        return (leftovers.find((l) => query.includes(l.key)) ?? leftovers[0])?.result;
      },
    ],
    delete_items: [
      800,
      (args) =>
        (Array.isArray(args.paths) ? (args.paths as string[]) : []).map((path) => ({
          path,
          success: true,
          freed_bytes: sample.scan.find((item) => item.path === path)?.size_bytes ?? 100_000_000,
          error: null,
        })),
    ],
    list_subdirs: [300, () => []],
    scan_space: [1500, () => sample.space],
    scan_system_space: [300, () => []],
    scan_projects: [1500, () => []],
    scan_toolchains: [300, () => []],
    cancel_scan: [0, () => false],
    ask_llm: [1000, replyFor],
    get_auto_launch: [0, () => false],
    set_auto_launch: [0, () => null],
    open_in_finder: [0, () => null],
    open_url: [0, () => null],
    open_system_preferences: [0, () => null],
    trash_app: [300, () => 'Demo: moved to Trash'],
    get_deletion_log: [0, () => []],
    get_session_token: [0, () => ({ access_token: 'demo-access-token' })],
  };
  return {
    kind: 'demo',
    reachesAccount: false,
    async invoke(name, args) {
      const answer = answers[name];
      if (!answer) throw new BridgeError(`Demo does not support command: ${name}`);
      const [delay, make] = answer;
      if (delay > 0) await wait(delay);
      return make(args);
    },
    listen: () => Promise.resolve(() => undefined),
  };
}
