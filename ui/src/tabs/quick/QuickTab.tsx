import { images } from '../../assets/images';
import { Bubble } from '../../components/Bubble';
import { Mascot } from '../../components/Mascot';
import { useShowText, useT } from '../../hooks';
import { formatSize } from '../../lib/format';
import { usePage } from '../../store';
import { PutBackReport } from '../../features/putback/PutBackReport';

export function QuickTab() {
  const t = useT();
  const show = useShowText();
  const on = usePage((s) => s.tonikakuOn);
  const scanning = usePage((s) => s.scanning);
  const quickResult = usePage((s) => s.quickResult);
  const last = usePage((s) => s.lastQuickClean);
  const press = usePage((s) => s.pressQuickSwitch);
  const moved = usePage((s) => s.quickMoved);
  const undoSummary = usePage((s) => s.quickUndo);
  const retry = usePage((s) => s.retryQuickUndo);
  const undo = usePage((s) => s.undoQuickClean);
  const puttingBack = usePage((s) => s.putBackRunning);

  return (
    <section className="quick-tab">
      <Mascot size={96} floating={scanning} />
      <Bubble live>
        {scanning ? (
          <p>{t('tonikaku.waiting')}</p>
        ) : undoSummary ? (
          <PutBackReport summary={undoSummary} onRetry={moved.length > 0 ? () => void retry() : undefined} />
        ) : quickResult ? (
          <>
            <p className="preline" data-testid="quick-result">
              {show(quickResult)}
            </p>
            {moved.length > 0 && (
              <button
                type="button"
                className="button secondary small quick-undo"
                disabled={puttingBack}
                onClick={() => void undo()}
                data-testid="quick-undo"
              >
                {puttingBack ? t('putback.running') : t('putback.undo')}
              </button>
            )}
          </>
        ) : (
          <>
            <p>{t('tonikaku.defaultBubble')}</p>
            <dl className="target-lines">
              <dt>{t('tonikaku.deleteTarget')}</dt>
              <dd>{t('tonikaku.deleteTargetList')}</dd>
              <dt>{t('tonikaku.keepTarget')}</dt>
              <dd>{t('tonikaku.keepTargetList')}</dd>
            </dl>
            <p className="note">{t('tonikaku.recoveryNote')}</p>
          </>
        )}
      </Bubble>
      <button
        type="button"
        className="quick-switch"
        aria-pressed={on}
        aria-label={t('tabs.tonikaku')}
        // Not disabled: a disabled button would drop the keyboard focus, which the dialog and the result screen
        // hand back to it. Presses during a scan are ignored.
        aria-disabled={scanning}
        onClick={() => void press()}
        data-testid="quick-switch"
      >
        <img src={on ? images.switchOn : images.switchOff} width={160} height={80} alt="" />
      </button>
      {last && (
        <p className="last-clean">
          {last.putBack
            ? t('tonikaku.lastCleanUndone', { date: last.date, count: last.count, back: last.putBack })
            : t('tonikaku.lastClean', { date: last.date, count: last.count, size: formatSize(last.freed) })}
        </p>
      )}
    </section>
  );
}
