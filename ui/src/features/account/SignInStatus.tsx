import { useShowText, useT } from '../../hooks';
import { usePage } from '../../store';

/** Where a sign-in stands once it has started: waiting for the browser (with a way out), or why it failed. */
export function SignInStatus() {
  const t = useT();
  const show = useShowText();
  const waiting = usePage((s) => s.authWaiting);
  const error = usePage((s) => s.authError);
  const cancel = usePage((s) => s.cancelLogin);
  if (waiting) {
    return (
      <div className="sign-in-waiting" role="status">
        <span className="spinner" aria-hidden="true" />
        <span>{t('auth.waiting')}</span>
        <button type="button" className="button secondary small" onClick={() => void cancel()}>
          {t('auth.cancel')}
        </button>
      </div>
    );
  }
  if (!error) return null;
  return (
    <p className="auth-error" role="alert">
      {show(error)}
    </p>
  );
}
