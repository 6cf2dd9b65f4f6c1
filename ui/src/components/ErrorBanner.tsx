import { useShowText, useT } from '../hooks';
import { usePage } from '../store';

export function ErrorBanner() {
  const t = useT();
  const show = useShowText();
  const error = usePage((s) => s.operationError);
  const clear = usePage((s) => s.setOperationError);
  if (!error) return null;
  return (
    <div className="error-banner" role="alert">
      <span className="error-text">{show(error)}</span>
      <button type="button" className="icon-button" aria-label={t('common.close')} onClick={() => clear(null)}>
        ×
      </button>
    </div>
  );
}
