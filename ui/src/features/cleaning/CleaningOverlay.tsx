import { useEffect, useRef, type KeyboardEvent } from 'react';
import { images } from '../../assets/images';
import { useT } from '../../hooks';
import { formatSize } from '../../lib/format';
import { usePage } from '../../store';
import { Dots } from '../../components/Dots';
import { ProgressBar } from '../../components/ProgressBar';

export function gaugePercent(info: { total_bytes: number; used_bytes: number } | null): number {
  if (!info || info.total_bytes <= 0) return 0;
  return Math.min(100, Math.max(0, Math.round((info.used_bytes / info.total_bytes) * 100)));
}

export function CleaningOverlay() {
  const phase = usePage((s) => s.cleaningPhase);
  const result = usePage((s) => s.cleaningResult);
  const diskInfo = usePage((s) => s.diskInfo);
  const dismiss = usePage((s) => s.dismissCleaning);
  const t = useT();
  const rootRef = useRef<HTMLDivElement>(null);
  const open = phase !== null;

  // The overlay covers the page: the focus moves onto it, so that no key reaches a hidden control, and returns
  // where it was when the overlay goes away.
  useEffect(() => {
    if (!open) return;
    const previous = document.activeElement as HTMLElement | null;
    return () => {
      // What opened it may be gone (the list that moved) or disabled; the tab's panel takes the focus then.
      const back = previous?.isConnected && !(previous as HTMLButtonElement).disabled ? previous : document.getElementById('tab-panel');
      back?.focus?.();
    };
  }, [open]);

  useEffect(() => {
    rootRef.current?.focus();
  }, [phase]);

  if (!phase) return null;

  const keepFocus = (event: KeyboardEvent<HTMLDivElement>) => {
    if (event.key === 'Tab') event.preventDefault();
  };

  if (phase === 'cleaning') {
    return (
      <div
        ref={rootRef}
        className="overlay cleaning"
        role="status"
        aria-live="polite"
        tabIndex={-1}
        onKeyDown={keepFocus}
      >
        <div className="wave wave-1" aria-hidden="true" />
        <div className="wave wave-2" aria-hidden="true" />
        <img className="overlay-mascot floating" src={images.cleaning} width={150} height={150} alt="" />
        <p className="overlay-title">
          {t('cleaning.inProgress')}
          <Dots />
        </p>
      </div>
    );
  }

  const percent = gaugePercent(diskInfo);
  const onKeyDown = (event: KeyboardEvent<HTMLDivElement>) => {
    if (event.key === 'Enter' || event.key === ' ' || event.key === 'Escape') {
      event.preventDefault();
      dismiss();
    } else {
      keepFocus(event);
    }
  };
  return (
    <div
      ref={rootRef}
      className="overlay done"
      role="dialog"
      aria-modal="true"
      aria-labelledby="cleaning-done-title"
      tabIndex={0}
      onClick={dismiss}
      onKeyDown={onKeyDown}
    >
      <img className="overlay-mascot" src={images.complete} width={150} height={150} alt="" />
      <h2 id="cleaning-done-title" className="overlay-title">
        {t('cleaning.complete')}
      </h2>
      <p className="overlay-freed" data-testid="cleaning-freed">
        {t('cleaning.freed', { size: formatSize(result?.freed ?? 0) })}
      </p>
      <p className="overlay-remaining">
        {t('cleaning.remaining', {
          size: result && result.newFree >= 0 ? formatSize(result.newFree) : '—',
        })}
      </p>
      <ProgressBar look="gauge" percent={percent} label={t('disk.used')} />
      <p className="overlay-note">{t('audit.trashNote')}</p>
      <p className="overlay-back">{t('cleaning.tapBack')}</p>
    </div>
  );
}
