// The conversations demo mode shows, one per scenario, in the mascot's voice of each language. Apart from the
// opening line they are the chat's own texts, so a picture shows what a person would see after the same steps.
import { translate, type HomeLayout, type Lang } from '../../i18n';
import { formatSize } from '../../lib/format';
import { safeCleanable } from '../../lib/reviewOnly';
import { totalSize } from '../../lib/sizes';
import { movedCard, nokiraSays as nokira, userSays as user, type ChatMessage } from '../../tabs/chat/messages';
import type { SampleData } from './sampleData';

export type DemoScenario = 'scan' | 'after' | 'orphans';

/** The opening line: the sample user's name and what the sample scan found. */
const GREETINGS: Partial<Record<Lang, string>> = {
  ja: '{{name}}さん、おかえり〜！ちょっと見てみたら {{size}} くらいスッキリできそうやね 🧹',
  en: 'Welcome back, {{name}}! I took a quick look — we can free up about {{size}}! 🧹',
  ko: '{{name}}씨, 어서 와~! 살짝 봤는데 {{size}} 정도 정리할 수 있을 것 같아 🧹',
  'zh-TW': '{{name}}，歡迎回來～我偷看了一下，大概可以清出 {{size}} 喔 🧹',
};

/** The scenario's conversation in `lang` (a language without its own opening line borrows the English one). */
export function demoScript(scenario: DemoScenario, lang: Lang, sample: SampleData, layout: HomeLayout | null = null): ChatMessage[] {
  const t = (key: Parameters<typeof translate>[1], params?: Record<string, string | number>) =>
    translate(lang, key, params, undefined, layout);
  const cleanable = totalSize(sample.scan);
  const greeting = (GREETINGS[lang] ?? GREETINGS.en ?? '')
    .replace('{{name}}', sample.userName)
    .replace('{{size}}', formatSize(cleanable));
  const scan: ChatMessage[] = [
    nokira(greeting),
    { type: 'disk-info', info: sample.disk, cleanable },
    { type: 'scan-results', results: sample.scan },
    nokira(t('chat.scanAsk'), ['qr.deleteAll', 'qr.safeOnly', 'qr.selectManual']),
  ];
  if (scenario === 'after') {
    const safe = safeCleanable(sample.scan);
    const freed = totalSize(safe);
    const size = formatSize(freed);
    return [
      ...scan,
      user(t('qr.safeOnly')),
      nokira(t('chat.safeOnlyConfirm', { count: safe.length, size }), ['qr.delete', 'qr.cancel']),
      user(t('qr.delete')),
      movedCard({ freed, count: safe.length }),
      nokira(t('chat.deleteResult', { size }), ['qr.moreSearch', 'qr.searchOrphans', 'qr.thanks']),
    ];
  }
  if (scenario === 'orphans') {
    const size = formatSize(totalSize(sample.orphans, 'total_size'));
    return [
      ...scan,
      user(t('qr.searchOrphans')),
      nokira(t('chat.orphanFound', { count: sample.orphans.length, size })),
      { type: 'orphaned-apps', apps: sample.orphans },
    ];
  }
  return scan;
}
