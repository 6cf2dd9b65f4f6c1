import type { ReactNode } from 'react';
import { useCopy, useT } from '../../hooks';
import type { MessageKey } from '../../i18n';
import { OLD_APP_DAYS } from '../../lib/constants';
import { formatSize } from '../../lib/format';
import { usePage } from '../../store';
import type { AppUsageInfo } from '../../types';
import { SafetyDot } from './SafetyLegend';
import { appSafetyLevel } from './scanGroups';

/** Unused for longer than the page's limit; an unknown last use is never old. */
export function isOldApp(app: Pick<AppUsageInfo, 'days_unused'>): boolean {
  return app.days_unused !== null && app.days_unused > OLD_APP_DAYS;
}

function safetyLabel(safety: string): MessageKey {
  if (safety === 'safe') return 'usage.safe';
  if (safety === 'caution') return 'usage.caution';
  return 'usage.important';
}

/** The command that removes an application the Trash cannot take, with a button that copies it. */
function RemoveCommand({ app }: { app: AppUsageInfo }) {
  const t = useT();
  const command = app.remove_command ?? '';
  const { copied, copy } = useCopy(command);
  return (
    <div className="remove-command">
      <span className="hint">{t('usage.removeWith')}</span>
      <code>{command}</code>
      <button type="button" className="button small secondary" aria-label={`${t('usage.copyCommand')}: ${app.name}`} onClick={copy}>
        {copied ? t('usage.copied') : t('usage.copyCommand')}
      </button>
    </div>
  );
}

/**
 * Installed applications by last use, each with a leftovers search and, unless important, a move to the Trash (or,
 * for what only a package manager removes, the command that does).
 */
export function UsageCard({
  apps,
  leftovers,
}: {
  apps: AppUsageInfo[];
  /** Where the leftovers search answers under its row (the review tab); without it, the chat answers. */
  leftovers?: { find(app: AppUsageInfo): void; shown(app: AppUsageInfo): ReactNode };
}) {
  const t = useT();
  const trashing = usePage((s) => s.trashingApp);
  const triggerAppScan = usePage((s) => s.triggerAppScan);
  const searchLeftovers = (app: AppUsageInfo) => (leftovers ? leftovers.find(app) : void triggerAppScan(app.name));
  const trashApp = usePage((s) => s.handleTrashApp);
  return (
    <div className="card usage-card">
      <h3 className="card-title">{t('usage.count', { count: apps.length })}</h3>
      <ul className="card-rows">
        {apps.map((app) => {
          const level = appSafetyLevel(app.safety);
          return (
            <li key={app.path} className={isOldApp(app) ? 'card-row app-row old' : 'card-row app-row'}>
              <div className="app-head">
                <SafetyDot level={level} />
                <span className="app-name">{app.name}</span>
                <span className="size">{formatSize(app.size_bytes)}</span>
              </div>
              {app.description && <p className="app-desc">{app.description}</p>}
              <p className="app-meta">
                {app.last_used
                  ? t('usage.lastUsed', { date: app.last_used }) +
                    (app.days_unused !== null ? t('usage.daysAgo', { days: app.days_unused }) : '') +
                    (app.last_used_source === 'access-time' ? t('usage.approximate') : '')
                  : t('usage.noHistory')}
                <span className={`app-safety ${level}`}>{t(safetyLabel(app.safety))}</span>
              </p>
              <div className="app-actions">
                <button
                  type="button"
                  className="button small secondary"
                  aria-label={`${t('usage.searchRemnants')}: ${app.name}`}
                  onClick={() => searchLeftovers(app)}
                >
                  {t('usage.searchRemnants')}
                </button>
                {app.safety !== 'important' && !app.remove_command && (
                  <button
                    type="button"
                    className="button small danger"
                    aria-label={`${t('usage.trashApp')}: ${app.name}`}
                    aria-busy={trashing === app.path}
                    disabled={trashing === app.path}
                    onClick={() => void trashApp(app)}
                  >
                    {trashing === app.path ? '...' : t('usage.trashApp')}
                  </button>
                )}
              </div>
              {app.safety !== 'important' && app.remove_command && <RemoveCommand app={app} />}
              {leftovers?.shown(app)}
            </li>
          );
        })}
      </ul>
    </div>
  );
}
