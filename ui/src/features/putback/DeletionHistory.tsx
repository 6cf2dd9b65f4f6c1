import { useState } from 'react';
import { SettingsGroup } from '../../components/SettingsGroup';
import { useT } from '../../hooks';
import { errorText } from '../../bridge';
import { PathText } from '../../components/PathText';
import { categoryLabel } from '../../lib/categories';
import { formatSize } from '../../lib/format';
import { nativeErrorText } from '../../lib/nativeError';
import { usePage } from '../../store';
import type { DeletionLogEntry, RestoreLogEntry } from '../../types';

/** The newest put-back of `entry`'s path made after it was moved, if any. */
function lastPutBack(entry: DeletionLogEntry, restores: RestoreLogEntry[] | null): RestoreLogEntry | null {
  let found: RestoreLogEntry | null = null;
  for (const r of restores ?? []) if (r.path === entry.path && r.timestamp >= entry.timestamp) found = r;
  return found;
}

export type HistoryState = 'failed' | 'checking' | 'inTrash' | 'putBack' | 'putBackFailed' | 'gone';

/**
 * Where a history entry's item is now. A put-back that succeeded wins over "gone"; one that failed while the
 * Trash still holds the item leaves it in the Trash with the failure beside it.
 */
export function historyState(
  entry: DeletionLogEntry,
  inTrash: boolean | undefined,
  restores: RestoreLogEntry[] | null,
): HistoryState {
  if (!entry.success) return 'failed';
  if (inTrash === undefined) return 'checking';
  const putBack = lastPutBack(entry, restores);
  if (inTrash) return putBack && !putBack.success ? 'putBackFailed' : 'inTrash';
  if (putBack?.success) return 'putBack';
  return 'gone';
}

const STATE_TEXT = {
  failed: 'history.failed',
  checking: 'history.checking',
  inTrash: 'history.inTrash',
  putBack: 'history.putBack',
  putBackFailed: 'history.putBackFailed',
  gone: 'history.gone',
} as const;

/** A moved item's state in the history, and a put-back while the Trash still holds it. */
function StateCell({ entry }: { entry: DeletionLogEntry }) {
  const t = useT();
  const lang = usePage((s) => s.lang);
  const restores = usePage((s) => s.restoreLog);
  const inTrash = usePage((s) => s.inTrash[entry.path]);
  const running = usePage((s) => s.putBackRunning);
  const putBack = usePage((s) => s.putBack);
  const [reason, setReason] = useState<string | null>(null);
  const state = historyState(entry, inTrash, restores);
  const failedBefore = state === 'putBackFailed' ? lastPutBack(entry, restores)?.error ?? null : null;
  const shownReason = reason ?? failedBefore;
  const press = async () => {
    setReason(null);
    try {
      const [result] = await putBack([entry.path]);
      // An empty reason: the put-back failed without saying why; the general text is shown for it.
      if (result && !result.success) setReason(result.error ?? '');
    } catch (error) {
      setReason(errorText(error));
    }
  };
  return (
    <span className="log-state">
      <span className={`log-status ${state}`} data-testid="log-status">
        {t(STATE_TEXT[state])}
      </span>
      {shownReason !== null && <span className="log-reason">{nativeErrorText(shownReason, lang, t) || t('putback.failed')}</span>}
      {(state === 'inTrash' || state === 'putBackFailed') && (
        <button
          type="button"
          className="button small secondary log-putback"
          aria-label={`${t('putback.button')}: ${entry.path}`}
          disabled={running}
          onClick={() => void press()}
        >
          {state === 'putBackFailed' ? t('putback.retry') : t('putback.button')}
        </button>
      )}
    </span>
  );
}

/** The deletion history, with a put-back for what the Trash still holds. */
export function DeletionHistory() {
  const t = useT();
  const lang = usePage((s) => s.lang);
  const fetchLog = usePage((s) => s.fetchDeletionLog);
  const checkTrash = usePage((s) => s.checkTrash);
  const loadRestoreLog = usePage((s) => s.loadRestoreLog);
  const [entries, setEntries] = useState<DeletionLogEntry[] | null>(null);
  const [open, setOpen] = useState(false);
  const press = async () => {
    const list = await fetchLog();
    if (!list) return;
    setEntries(list);
    setOpen((o) => !o);
    if (!open) {
      // Which moved items the Trash still holds, and which were put back already.
      await Promise.all([checkTrash([...new Set(list.filter((e) => e.success).map((e) => e.path))]), loadRestoreLog()]);
    }
  };
  return (
    <SettingsGroup title={t('settings.deletionLogTitle')} id="settings-log">
      <button type="button" className="button secondary small" aria-expanded={open} onClick={() => void press()}>
        {open ? t('settings.deletionLogClose') : t('settings.deletionLogOpen')}
      </button>
      {open && entries && (
        entries.length === 0 ? (
          <p className="hint">{t('settings.deletionLogEmpty')}</p>
        ) : (
          <ul className="log-list">
            {entries.map((e, i) => (
              <li key={i} className={e.success ? 'log-row' : 'log-row failed'}>
                <span className="log-date">{e.timestamp.split(' ')[0]}</span>
                <span className="log-category">{categoryLabel(e.category, lang)}</span>
                <PathText path={e.path} className="log-path" />
                <span className="log-size">{formatSize(e.size_bytes)}</span>
                <StateCell entry={e} />
              </li>
            ))}
          </ul>
        )
      )}
    </SettingsGroup>
  );
}
