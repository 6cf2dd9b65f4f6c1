import { SettingsGroup } from '../../components/SettingsGroup';
import { ProgressBar } from '../../components/ProgressBar';
import { useT } from '../../hooks';
import { usePage } from '../../store';

/** The offered update: its install button, then its download and installation, and a failed install. */
function OfferedUpdate() {
  const t = useT();
  const progress = usePage((s) => s.updateProgress);
  const installing = usePage((s) => s.updateInstalling);
  const failed = usePage((s) => s.updateError);
  const handleUpdate = usePage((s) => s.handleUpdate);
  return (
    <>
      <div className="update-offer" aria-live="polite">
        {progress !== null ? (
          <>
            <ProgressBar percent={progress} />
            <p>{installing ? t('update.installing') : t('update.downloading', { progress })}</p>
          </>
        ) : (
          <button type="button" className="button primary small" disabled={installing} onClick={() => void handleUpdate()}>
            {t('update.button')}
          </button>
        )}
      </div>
      {failed && (
        <p className="auth-error update-failure" role="alert">
          {t('update.failed')}
        </p>
      )}
    </>
  );
}

/**
 * Updates: a check on request with its outcome (the latest version already, a newer one with its install, or why
 * the check failed), and the update the start-up check found. The outcome is announced as it changes.
 */
export function UpdatesGroup() {
  const t = useT();
  const check = usePage((s) => s.updateCheck);
  const available = usePage((s) => s.updateAvailable);
  const version = usePage((s) => s.appVersion);
  const checkNow = usePage((s) => s.checkForUpdateNow);
  const failure = check === 'unreachable' ? t('update.checkUnreachable') : check === 'failed' ? t('update.checkFailed') : null;
  return (
    <SettingsGroup title={t('update.title')} id="settings-updates">
      {/* Pressing again while a check runs does nothing; the button keeps its focus. */}
      <button type="button" className="button secondary small" aria-describedby="update-result" onClick={() => void checkNow()}>
        {t('update.checkNow')}
      </button>
      <p id="update-result" className="update-result" role="status">
        {check === 'checking' ? (
          t('update.checking')
        ) : available ? (
          <>
            <span aria-hidden="true">🎉 </span>
            {t('update.available')} {t('update.version', { version: available.version })}
          </>
        ) : check === 'upToDate' ? (
          t('update.upToDate', { version })
        ) : null}
      </p>
      {failure && (
        <p className="auth-error update-failure" role="alert">
          {failure}
        </p>
      )}
      {available && check !== 'checking' && <OfferedUpdate />}
    </SettingsGroup>
  );
}
