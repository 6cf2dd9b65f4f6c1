import { useEffect, useRef } from 'react';
import { invoke } from '../../bridge';
import { useT } from '../../hooks';
import { logFailure } from '../../lib/log';
import { usePage } from '../../store';

/** Asks to include Downloads, the Trash and backups; agreeing is remembered and takes effect on the next scan. */
export function AccessPrompt({ onClose }: { onClose: () => void }) {
  const t = useT();
  const agree = usePage((s) => s.setFolderAccessReady);
  const laterRef = useRef<HTMLButtonElement>(null);

  useEffect(() => {
    const previous = document.activeElement as HTMLElement | null;
    laterRef.current?.focus();
    const onKeyDown = (event: KeyboardEvent) => {
      if (event.key === 'Escape') {
        event.preventDefault();
        onClose();
      }
    };
    document.addEventListener('keydown', onKeyDown);
    return () => {
      document.removeEventListener('keydown', onKeyDown);
      previous?.focus?.();
    };
  }, [onClose]);

  return (
    <div className="modal-backdrop">
      <div className="modal access-prompt" role="dialog" aria-modal="true" aria-labelledby="access-title">
        <h2 id="access-title">{t('permissionPrimer.title')}</h2>
        <p>{t('permissionPrimer.body1')}</p>
        <ul className="access-points">
          <li>{t('permissionPrimer.point1')}</li>
          <li>{t('permissionPrimer.point2')}</li>
          <li>{t('permissionPrimer.point3')}</li>
        </ul>
        <p className="note">{t('permissionPrimer.body2')}</p>
        <div className="modal-actions stacked">
          <button ref={laterRef} type="button" className="button secondary" onClick={onClose}>
            {t('permissionPrimer.later')}
          </button>
          <button
            type="button"
            className="button secondary"
            onClick={() => void invoke('open_system_preferences').catch((e: unknown) => logFailure('open_system_preferences', e))}
          >
            {t('permissionPrimer.openSettings')}
          </button>
          <button
            type="button"
            className="button primary"
            onClick={() => {
              agree();
              onClose();
            }}
          >
            {t('permissionPrimer.continue')}
          </button>
        </div>
      </div>
    </div>
  );
}
