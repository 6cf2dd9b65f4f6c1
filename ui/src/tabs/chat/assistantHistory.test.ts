import { describe, expect, it } from 'vitest';
import { translate, type MessageKey, type Params } from '../../i18n';
import { formatSize } from '../../lib/format';
import type { AppUsageInfo, DiskInfo, ScanResult } from '../../types';
import { buildHistory, questionLanguage, type StateForSummary } from './assistantHistory';
import type { ChatMessage } from './messages';

const t = (key: MessageKey, params?: Params) => translate('en', key, params);
const user = (text: string): ChatMessage => ({ type: 'text', from: 'user', text });
const nokira = (text: string): ChatMessage => ({ type: 'text', from: 'nokira', text });
const disk: DiskInfo = { total_bytes: 500e9, used_bytes: 400e9, free_bytes: 100e9 };
const chrome: ScanResult = { category: 'Browser Cache', path: '/h/c', size_bytes: 3e9, description: 'Chrome data', safety: 'safe' };
const app = (over: Partial<AppUsageInfo>): AppUsageInfo => ({
  name: 'Zoom',
  path: '/Applications/Zoom.app',
  size_bytes: 1e9,
  last_used: null,
  days_unused: null,
  bundle_id: null,
  description: null,
  safety: 'safe',
  ...over,
});
const nothing: StateForSummary = { userName: '', diskInfo: null, scanResults: [], totalCleanable: 0, usage: [], homeLayout: null };

describe('the history sent to the assistant', () => {
  it('keeps the last 20 entries of 25 and attaches no summary without state', () => {
    const messages = Array.from({ length: 25 }, (_, i) => (i % 2 ? nokira(`m${i}`) : user(`u${i}`)));
    const history = buildHistory(messages, nothing, t);
    expect(history).toHaveLength(20);
    expect(history[0]).toEqual({ role: 'model', text: 'm5' });
    expect(history[19]).toEqual({ role: 'user', text: 'u24' });
  });

  it('turns each card into one model entry', () => {
    const history = buildHistory(
      [
        { type: 'scan-results', results: [chrome] },
        { type: 'delete-done', freed: 2048, count: 2 },
        { type: 'orphaned-apps', apps: [{ app_name: 'Old', paths: ['/x'], total_size: 1 }] },
        { type: 'disk-info', info: disk, cleanable: 0 },
        {
          type: 'app-usage',
          apps: [app({ description: 'A very long description of a meeting tool', last_used: '2026-01-01', days_unused: 12 }), app({ name: 'Core', safety: 'important' })],
        },
      ],
      nothing,
      t,
    );
    expect(history.map((e) => e.role)).toEqual(['model', 'model', 'model', 'model', 'model']);
    expect(history[0]!.text).toBe(`[Scan results]\n- Browser Cache: Chrome data (${formatSize(3e9)})`);
    expect(history[1]!.text).toBe(`[Moved 2 items · ${formatSize(2048)} to Trash]`);
    expect(history[2]!.text).toBe('[Found 1 orphaned items]');
    expect(history[3]!.text).toBe(`[Disk: ${formatSize(500e9)} total, ${formatSize(400e9)} used, ${formatSize(100e9)} free]`);
    expect(history[4]!.text).toBe(
      [
        '[Checked 2 apps]',
        `- Zoom (A very long description of a m): ${formatSize(1e9)}, last used 12 days ago, safe to remove`,
        `- Core: ${formatSize(1e9)}, last used unknown, important`,
      ].join('\n'),
    );
  });

  it('attaches the state to a final user turn only, with the header of the computer it runs on', () => {
    const state: StateForSummary = {
      userName: 'Aki',
      diskInfo: disk,
      scanResults: [chrome],
      totalCleanable: 3e9,
      usage: [app({ days_unused: 91 }), app({ days_unused: 90 }), app({})],
      homeLayout: 'macos',
    };
    const [last] = buildHistory([user('hi')], state, t).slice(-1);
    expect(last!.text).toBe(
      [
        'hi',
        '',
        '---',
        'This is the current state of this Mac.',
        'User name: Aki',
        `Disk: ${formatSize(500e9)} total, ${formatSize(400e9)} used, ${formatSize(100e9)} free`,
        `Scan results (total ${formatSize(3e9)}):`,
        `1. Browser Cache (${formatSize(3e9)})`,
        'Installed apps: 3 (1 unused for over 90 days)',
      ].join('\n'),
    );
    expect(buildHistory([user('hi')], { ...state, homeLayout: 'xdg' }, t)[0]!.text).toContain('This is the current state of this computer.');
    expect(buildHistory([user('hi'), nokira('yo')], state, t)[1]!.text).toBe('yo');
  });
});

describe('the language of a question', () => {
  it.each([
    ['What takes the most space?', 'ja', 'en'],
    ['何が容量を使ってる？', 'en', 'ja'],
    ['공간을 뭐가 차지해?', 'en', 'ko'],
    ['什麼佔用了空間？', 'en', 'zh-TW'],
    ['容量', 'ja', 'ja'],
    ['🙂 42', 'ko', 'ko'],
  ] as const)('%s (page %s) is %s', (text, page, lang) => {
    expect(questionLanguage(text, page)).toBe(lang);
  });
});
