import { useLayoutEffect, useRef } from 'react';
import { PathText } from '../../components/PathText';
import { useT } from '../../hooks';
import { formatSize } from '../../lib/format';
import { itemName } from '../../lib/pathLabel';
import { usePage } from '../../store';

/** How many items the dialog lists by name; the rest are counted. */
const CONFIRM_SHOWN = 10;

export function ConfirmDialog() {
  const text = usePage((s) => s.confirmation);
  const items = usePage((s) => s.confirmationItems);
  const answer = usePage((s) => s.answerConfirmation);
  const t = useT();
  const cancelRef = useRef<HTMLButtonElement>(null);
  const confirmRef = useRef<HTMLButtonElement>(null);
  const open = text !== null;

  // In the same commit as the dialog comes and goes, so the focus never falls to the page between.
  useLayoutEffect(() => {
    if (!open) return;
    const previous = document.activeElement as HTMLElement | null;
    cancelRef.current?.focus();
    // Listened on the document: a click on the backdrop or the text takes the focus off the buttons, and
    // Escape and Tab must still stay with the dialog then.
    const onKeyDown = (event: KeyboardEvent) => {
      if (event.key === 'Escape') {
        event.preventDefault();
        answer(false);
      } else if (event.key === 'Tab') {
        const first = cancelRef.current;
        const last = confirmRef.current;
        if (event.shiftKey && document.activeElement === first) {
          event.preventDefault();
          last?.focus();
        } else if (!event.shiftKey && document.activeElement === last) {
          event.preventDefault();
          first?.focus();
        } else if (document.activeElement !== first && document.activeElement !== last) {
          event.preventDefault();
          first?.focus();
        }
      }
    };
    document.addEventListener('keydown', onKeyDown);
    return () => {
      document.removeEventListener('keydown', onKeyDown);
      const back = previous?.isConnected && !(previous as HTMLButtonElement).disabled ? previous : document.getElementById('tab-panel');
      back?.focus?.();
    };
  }, [open, answer]);

  if (!open) return null;

  return (
    <div className="modal-backdrop">
      <div
        className="modal"
        role="dialog"
        aria-modal="true"
        aria-labelledby="confirm-title"
        aria-describedby="confirm-text"
      >
        <h2 id="confirm-title">{t('audit.reviewTitle')}</h2>
        <p id="confirm-text" className="preline">
          {text}
        </p>
        {items.length > 0 && (
          <ul className="confirm-items" data-testid="confirm-items">
            {items.slice(0, CONFIRM_SHOWN).map((item) => (
              <li key={item.path}>
                <span className="confirm-name">{itemName(item.path)}</span>
                <span className="size">{item.size !== null ? formatSize(item.size) : t('confirm.sizeUnknown')}</span>
                <PathText path={item.path} />
              </li>
            ))}
            {items.length > CONFIRM_SHOWN && (
              <li className="confirm-more">{t('confirm.more', { count: items.length - CONFIRM_SHOWN })}</li>
            )}
          </ul>
        )}
        <div className="modal-actions">
          <button ref={cancelRef} type="button" className="button secondary" onClick={() => answer(false)}>
            {t('qr.cancel')}
          </button>
          <button ref={confirmRef} type="button" className="button primary" onClick={() => answer(true)}>
            {t('audit.confirmButton')}
          </button>
        </div>
      </div>
    </div>
  );
}
