import { useState } from 'react';
import { SettingsGroup } from '../../components/SettingsGroup';
import { useT } from '../../hooks';
import { formatSize } from '../../lib/format';
import { usePage } from '../../store';
import type { DeletionLogEntry, RestoreLogEntry } from '../../types';

/** Whether the restore log holds a successful put-back of `entry`'s path made after it was moved. */
function wasPutBack(entry: DeletionLogEntry, restores: RestoreLogEntry[] | null): boolean {
  return (restores ?? []).some((r) => r.success && r.path === entry.path && r.timestamp >= entry.timestamp);
}

/** A moved item's state in the history: put back already, a button while the Trash still holds it, or nothing. */
function PutBackCell({ entry }: { entry: DeletionLogEntry }) {
  const t = useT();
  const putBackDone = usePage((s) => wasPutBack(entry, s.restoreLog));
  const inTrash = usePage((s) => s.inTrash[entry.path] === true);
  const running = usePage((s) => s.putBackRunning);
  const putBack = usePage((s) => s.putBack);
  const setError = usePage((s) => s.setOperationError);
  if (putBackDone && !inTrash) return <span className="log-putback done">{t('putback.done')}</span>;
  if (!inTrash) return null;
  const press = async () => {
    try {
      const [result] = await putBack([entry.path]);
      if (result && !result.success) setError(result.error ?? t('putback.failed'));
    } catch {
      setError(t('putback.failed'));
    }
  };
  return (
    <button
      type="button"
      className="button small secondary log-putback"
      aria-label={`${t('putback.button')}: ${entry.path}`}
      disabled={running}
      onClick={() => void press()}
    >
      {t('putback.button')}
    </button>
  );
}

/** The deletion history, with a put-back for what the Trash still holds. */
export function DeletionHistory() {
  const t = useT();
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
                <span className="log-category" title={e.path}>
                  {e.category}
                </span>
                <span className="log-size">{e.success ? formatSize(e.size_bytes) : t('settings.deletionLogFailed')}</span>
                {e.success && <PutBackCell entry={e} />}
              </li>
            ))}
          </ul>
        )
      )}
    </SettingsGroup>
  );
}
