import { usePage } from '../store';

export function ErrorBanner() {
  const error = usePage((s) => s.operationError);
  const clear = usePage((s) => s.setOperationError);
  if (!error) return null;
  return (
    <div className="error-banner" role="alert">
      <span className="error-text">{error}</span>
      <button type="button" className="icon-button" aria-label="Close" onClick={() => clear(null)}>
        ×
      </button>
    </div>
  );
}
