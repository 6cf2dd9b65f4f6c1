import { Bubble } from '../../components/Bubble';
import { Mascot } from '../../components/Mascot';
import { useT } from '../../hooks';
import type { MessageKey } from '../../i18n';
import { formatSize } from '../../lib/format';
import { usePage, type RealSubView } from '../../store';

const SUB_VIEWS: { id: RealSubView; label: MessageKey }[] = [
  { id: 'scan', label: 'real.cache' },
  { id: 'orphans', label: 'real.orphans' },
  { id: 'usage', label: 'real.apps' },
];

export function ReviewTab() {
  const t = useT();
  const subView = usePage((s) => s.realSubView);
  const scanning = usePage((s) => s.scanning);
  const progress = usePage((s) => s.scanProgress);
  const results = usePage((s) => s.scanResults);
  const total = usePage((s) => s.totalCleanable);
  const realResult = usePage((s) => s.realResult);
  const folderAccessReady = usePage((s) => s.folderAccessReady);
  const deleting = usePage((s) => s.deleting);
  const scan = usePage((s) => s.handleRealScan);

  return (
    <section className="review-tab">
      <div className="segmented" role="group">
        {SUB_VIEWS.map((v) => (
          <button
            key={v.id}
            type="button"
            className={subView === v.id ? 'segment active' : 'segment'}
            aria-pressed={subView === v.id}
            onClick={() => usePage.setState({ realSubView: v.id })}
            disabled={scanning || deleting}
          >
            {t(v.label)}
          </button>
        ))}
      </div>
      <p className="sub-desc">{t(`realDesc.${subView}`)}</p>
      {subView === 'scan' && (
        <div className="review-body">
          <Mascot size={110} floating={scanning} />
          {scanning ? (
            <>
              <Bubble live>
                <p>{t('real.scanning')}</p>
              </Bubble>
              <div
                className="progress"
                role="progressbar"
                aria-valuemin={0}
                aria-valuemax={100}
                aria-valuenow={Math.round(Math.min(100, progress))}
                aria-label={t('real.scanning')}
              >
                <div className="progress-fill" style={{ width: `${Math.min(100, progress)}%` }} />
              </div>
            </>
          ) : results.length > 0 ? (
            <>
              <Bubble live>
                <p>
                  {t('real.scanResult')}
                  <strong className="highlight">{formatSize(total)}</strong>
                  {t('real.scanCleanable')}
                </p>
              </Bubble>
              <button type="button" className="button secondary" onClick={() => void scan()}>
                {t('real.rescan')}
              </button>
            </>
          ) : (
            <>
              <Bubble live>
                <p className="preline">{realResult ?? t('real.defaultBubble')}</p>
              </Bubble>
              {!folderAccessReady && <p className="hint">{t('real.accessHint')}</p>}
              <button type="button" className="button primary" onClick={() => void scan()}>
                {t('real.scanButton')}
              </button>
            </>
          )}
        </div>
      )}
    </section>
  );
}
