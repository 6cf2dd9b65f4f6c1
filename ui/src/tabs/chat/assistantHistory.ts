// What the assistant is told: the conversation turned into at most one entry per message (cards summarised in
// words), the last CHAT_HISTORY_MAX of them, and a short summary of this computer's state attached to the newest
// user turn.
import type { HomeLayout, Lang, Translate } from '../../i18n';
import { CHAT_HISTORY_MAX, OLD_APP_DAYS, TOP_APPS_FOR_CONTEXT } from '../../lib/constants';
import { formatSize } from '../../lib/format';
import type { AppUsageInfo, DiskInfo, ScanResult } from '../../types';
import type { ChatMessage } from './messages';

export interface ChatTurn {
  role: 'user' | 'model';
  text: string;
}

function usageLine(app: AppUsageInfo, t: Translate): string {
  const about = app.description ? ` (${[...app.description].slice(0, 30).join('')})` : '';
  const lastUsed = app.last_used !== null && app.days_unused !== null
    ? t('chat.historyUsageDaysAgo', { days: app.days_unused })
    : t('chat.historyUsageUnknown');
  const rating =
    app.safety === 'safe' ? t('chat.historyUsageSafe') : app.safety === 'caution' ? t('chat.historyUsageCaution') : t('chat.historyUsageImportant');
  return `- ${app.name}${about}: ${formatSize(app.size_bytes)}, ${t('chat.historyUsageLastUsed')}${lastUsed}, ${rating}`;
}

function entry(message: ChatMessage, t: Translate): ChatTurn {
  switch (message.type) {
    case 'text':
      return { role: message.from === 'user' ? 'user' : 'model', text: message.text };
    case 'scan-results':
      return {
        role: 'model',
        text: t('chat.historyScan', {
          summary: message.results.map((r) => `- ${r.category}: ${r.description} (${formatSize(r.size_bytes)})`).join('\n'),
        }),
      };
    case 'delete-done':
      return { role: 'model', text: t('chat.historyDelete', { count: message.count, size: formatSize(message.freed) }) };
    case 'app-remnants':
      return {
        role: 'model',
        text: t('chat.historyRemnants', {
          name: message.result.app_name,
          summary: message.result.remnants
            .map((r) => `- ${r.location}: ${r.description} (${formatSize(r.size_bytes)})`)
            .join('\n'),
        }),
      };
    case 'orphaned-apps':
      return { role: 'model', text: t('chat.historyOrphans', { count: message.apps.length }) };
    case 'disk-info':
      return {
        role: 'model',
        text: t('chat.historyStorage', {
          total: formatSize(message.info.total_bytes),
          used: formatSize(message.info.used_bytes),
          free: formatSize(message.info.free_bytes),
          cleanable: message.cleanable !== 0 ? t('chat.historyStorageCleanable', { size: formatSize(message.cleanable) }) : '',
        }),
      };
    case 'app-usage':
      return {
        role: 'model',
        text: [
          t('chat.historyUsage', { count: message.apps.length }),
          ...message.apps.slice(0, TOP_APPS_FOR_CONTEXT).map((app) => usageLine(app, t)),
        ].join('\n'),
      };
  }
}

export interface StateForSummary {
  userName: string;
  diskInfo: DiskInfo | null;
  scanResults: ScanResult[];
  totalCleanable: number;
  usage: AppUsageInfo[];
  homeLayout: HomeLayout | null;
}

/**
 * The language a question is written in, by its script: kana is Japanese, Hangul Korean, Han without kana
 * Chinese, Latin letters English; anything else (emoji, numbers) is taken to be in the page's language.
 */
export function questionLanguage(text: string, page: Lang): Lang {
  if (/[\u3040-\u30ff]/.test(text)) return 'ja';
  if (/[\uac00-\ud7af\u1100-\u11ff]/.test(text)) return 'ko';
  if (/[\u4e00-\u9fff]/.test(text)) return page === 'ja' ? 'ja' : 'zh-TW';
  if (/[A-Za-z]/.test(text)) return 'en';
  return page;
}

/** The lines that describe this computer now, in the language of `t`. */
export function stateLines(state: StateForSummary, t: Translate): string[] {
  const lines: string[] = [];
  if (state.userName) lines.push(t('chat.contextUser', { name: state.userName }));
  if (state.diskInfo) {
    lines.push(
      t('chat.contextDisk', {
        total: formatSize(state.diskInfo.total_bytes),
        used: formatSize(state.diskInfo.used_bytes),
        free: formatSize(state.diskInfo.free_bytes),
      }),
    );
  }
  if (state.scanResults.length > 0) {
    lines.push(t('chat.contextScan', { size: formatSize(state.totalCleanable) }));
    state.scanResults.forEach((r, i) => lines.push(`${i + 1}. ${r.category} (${formatSize(r.size_bytes)})`));
  }
  if (state.usage.length > 0) {
    const old = state.usage.filter((app) => app.days_unused !== null && app.days_unused > OLD_APP_DAYS).length;
    lines.push(t('chat.contextApps', { total: state.usage.length, old }));
  }
  return lines;
}

/** The history sent with a question: the last entries, the state summary appended to a final user turn. */
export function buildHistory(messages: ChatMessage[], state: StateForSummary, t: Translate): ChatTurn[] {
  const history = messages.map((m) => entry(m, t)).slice(-CHAT_HISTORY_MAX);
  const lines = stateLines(state, t);
  const last = history[history.length - 1];
  if (lines.length > 0 && last?.role === 'user') {
    const header = t(state.homeLayout === 'xdg' ? 'chat.contextHeader.xdg' : 'chat.contextHeader');
    history[history.length - 1] = { role: 'user', text: `${last.text}\n\n---\n${header}\n${lines.join('\n')}` };
  }
  return history;
}
