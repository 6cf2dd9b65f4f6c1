import { PathText } from '../../components/PathText';
import { useT } from '../../hooks';
import { nativeErrorText } from '../../lib/nativeError';
import type { PutBackSummary } from '../../lib/putbackSummary';
import { usePage } from '../../store';

/** What a put-back did: how many of how many, and each item that stayed with its reason and a way to retry. */
export function PutBackReport({ summary, onRetry }: { summary: PutBackSummary; onRetry?: () => void }) {
  const t = useT();
  const lang = usePage((s) => s.lang);
  const running = usePage((s) => s.putBackRunning);
  const whole = summary.failed.length === 0;
  return (
    <div className="putback-report" data-testid="putback-report">
      <p data-testid="quick-undo-result">
        {whole && summary.total > 0
          ? t('putback.result', { count: summary.restored })
          : t('putback.summary', { restored: summary.restored, total: summary.total })}
      </p>
      {!whole && (
        <>
          <p className="putback-stayed-title">{t('putback.stayed')}</p>
          <ul className="putback-stayed">
            {summary.failed.map((f) => (
              <li key={f.path} data-testid="putback-failed">
                <PathText path={f.path} />
                <span className="putback-reason">
                  {f.reason ? nativeErrorText(f.reason, lang, t) : t('putback.noAnswer')}
                </span>
              </li>
            ))}
          </ul>
          {onRetry && (
            <button
              type="button"
              className="button secondary small"
              disabled={running}
              onClick={onRetry}
              data-testid="putback-retry"
            >
              {running ? t('putback.running') : t('putback.retry')}
            </button>
          )}
        </>
      )}
    </div>
  );
}
