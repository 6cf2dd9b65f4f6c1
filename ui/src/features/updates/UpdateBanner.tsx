import { ProgressBar } from '../../components/ProgressBar';
import { useT } from '../../hooks';
import { usePage } from '../../store';

/** The offered update with its button, then its download and installation. */
export function UpdateBanner() {
  const t = useT();
  const available = usePage((s) => s.updateAvailable);
  const progress = usePage((s) => s.updateProgress);
  const installing = usePage((s) => s.updateInstalling);
  const failed = usePage((s) => s.updateError);
  const handleUpdate = usePage((s) => s.handleUpdate);
  if (!available) return null;
  return (
    <section className="update-banner" aria-live="polite">
      <p>
        <span aria-hidden="true">🎉 </span>
        {t('update.available')} {t('update.version', { version: available.version })}
      </p>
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
      {failed && (
        <p className="auth-error" role="alert">
          {t('update.failed')}
        </p>
      )}
    </section>
  );
}
