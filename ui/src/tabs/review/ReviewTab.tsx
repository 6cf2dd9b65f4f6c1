import { useCallback, useEffect, useState, type ReactNode } from 'react';
import { Bubble } from '../../components/Bubble';
import { OrphanCard } from '../../features/scan/OrphanCard';
import { SafetyLegend } from '../../features/scan/SafetyLegend';
import { ScanList } from '../../features/scan/ScanList';
import { UsageCard } from '../../features/scan/UsageCard';
import { Mascot } from '../../components/Mascot';
import { ProgressBar } from '../../components/ProgressBar';
import { useShowText, useT } from '../../hooks';
import type { MessageKey } from '../../i18n';
import { formatSize } from '../../lib/format';
import { totalSize } from '../../lib/sizes';
import { usePage, type RealSubView } from '../../store';
import { AccessPrompt } from './AccessPrompt';
import { DiskRing } from './DiskRing';
import { HistoryChart } from './HistoryChart';
import { ProjectsView } from './ProjectsView';
import { SpaceView } from './SpaceView';
import { Dots } from '../../components/Dots';
import type { AppUsageInfo } from '../../types';
import { RemnantsCard } from '../chat/ChatCards';

const SUB_VIEWS: { id: RealSubView; label: MessageKey }[] = [
  { id: 'scan', label: 'real.cache' },
  { id: 'orphans', label: 'real.orphans' },
  { id: 'usage', label: 'real.apps' },
  { id: 'projects', label: 'real.projects' },
  { id: 'space', label: 'real.space' },
];

function Searching({ text }: { text: MessageKey }) {
  const t = useT();
  return (
    <div className="review-body">
      <Mascot size={110} floating />
      <Bubble live>
        <p>
          {t(text)}
          <Dots />
        </p>
      </Bubble>
    </div>
  );
}

function ScanProgress() {
  const t = useT();
  const progress = Math.min(100, usePage((s) => s.scanProgress));
  const measured = usePage((s) => s.scanMeasured);
  return (
    <>
      <Bubble live>
        <p>{t('real.scanning')}</p>
      </Bubble>
      <ProgressBar percent={measured ? progress : null} label={t('real.scanning')} />
    </>
  );
}

function ScanResults() {
  const t = useT();
  const results = usePage((s) => s.scanResults);
  const total = usePage((s) => s.totalCleanable);
  const selected = usePage((s) => s.selectedPaths);
  const moving = usePage((s) => s.moveRunning);
  const moveSelected = usePage((s) => s.handleRealDelete);
  const scan = usePage((s) => s.handleRealScan);
  const selectedBytes = totalSize(results.filter((r) => selected.has(r.path)));
  return (
    <>
      <Bubble live>
        <p>
          {t('real.scanResult')}
          <strong className="highlight">{formatSize(total)}</strong>
          {t('real.scanCleanable')}
        </p>
      </Bubble>
      <SafetyLegend />
      <ScanList results={results} />
      <div className="review-actions">
        <button
          type="button"
          className="button primary wide"
          disabled={selected.size === 0 || moving}
          onClick={() => void moveSelected()}
        >
          {moving ? t('real.deleting') : t('real.deleteBtn', { count: selected.size, size: formatSize(selectedBytes) })}
        </button>
        <button type="button" className="button secondary" disabled={moving} onClick={() => void scan()}>
          {t('real.rescan')}
        </button>
      </div>
    </>
  );
}

function CacheView() {
  const t = useT();
  const show = useShowText();
  const scanning = usePage((s) => s.scanning);
  const hasResults = usePage((s) => s.scanResults.length > 0);
  const realResult = usePage((s) => s.realResult);
  const accessHint = usePage((s) => !s.folderAccessReady && s.homeLayout === 'macos');
  const breakdown = usePage((s) => s.storageBreakdown);
  const history = usePage((s) => s.storageHistory);
  const scan = usePage((s) => s.handleRealScan);
  if (hasResults && !scanning) {
    return (
      <div className="review-body">
        <ScanResults />
      </div>
    );
  }
  return (
    <div className="review-body">
      <Mascot size={110} floating={scanning} />
      {scanning ? (
        <ScanProgress />
      ) : (
        <>
          <Bubble live>
            <p className="preline">{realResult ? show(realResult) : t('real.defaultBubble')}</p>
          </Bubble>
          {accessHint && <p className="hint">{t('real.accessHint')}</p>}
          {breakdown && breakdown.total_bytes > 0 && <DiskRing breakdown={breakdown} />}
          {history.length >= 2 && <HistoryChart history={history} />}
          <button type="button" className="button primary" onClick={() => void scan()}>
            {t('real.scanButton')}
          </button>
        </>
      )}
    </div>
  );
}

/**
 * The orphans or the applications view: the mascot searching while the list loads, saying so when it is empty,
 * else the list's card.
 */
function FoundView<T>({
  list,
  searching,
  empty,
  card,
  reload,
}: {
  list: T[] | null;
  searching: MessageKey;
  empty: MessageKey;
  card: (items: T[]) => ReactNode;
  reload: () => unknown;
}) {
  const t = useT();
  const busy = usePage((s) => s.scanning || s.moveRunning);
  if (busy && list === null) return <Searching text={searching} />;
  if (list === null) {
    // Not loaded and nothing loading: the load failed (the banner says why) or was dropped by a move.
    return (
      <div className="review-body" data-testid="list-unavailable">
        <Bubble live>
          <p>{t('real.listUnavailable')}</p>
        </Bubble>
        <button type="button" className="button secondary" onClick={() => void reload()}>
          {t('putback.retry')}
        </button>
      </div>
    );
  }
  if (list.length === 0) {
    return (
      <div className="review-body">
        <Mascot size={110} />
        <Bubble live>
          <p>{t(empty)}</p>
        </Bubble>
      </div>
    );
  }
  return <>{card(list)}</>;
}

/** The answer of a leftovers search asked from this application's row, under it. */
function LeftoversHere({ app }: { app: AppUsageInfo }) {
  const t = useT();
  const found = usePage((s) => (s.appLeftovers?.path === app.path ? s.appLeftovers : null));
  if (!found) return null;
  if (found.state === 'searching') {
    return (
      <p className="leftovers-here" role="status">
        {t('chat.appScanWait', { name: app.name })}
        <Dots />
      </p>
    );
  }
  if (found.state === 'failed' || !found.result) {
    return (
      <p className="leftovers-here" role="alert">
        {t('chat.errorAppScanGeneral')}
      </p>
    );
  }
  if (found.result.remnants.length === 0) {
    return (
      <p className="leftovers-here" role="status">
        {t('chat.appNotFound', { name: app.name })}
      </p>
    );
  }
  return (
    <div className="leftovers-here" role="status">
      <p>{t('chat.appFound', { name: app.name, size: formatSize(found.result.total_size) })}</p>
      <RemnantsCard result={found.result} />
    </div>
  );
}

export function ReviewTab() {
  const t = useT();
  const subView = usePage((s) => s.realSubView);
  const busy = usePage((s) => s.scanning || s.moveRunning);
  const orphans = usePage((s) => s.realOrphans);
  const usage = usePage((s) => s.realUsage);
  const askForAccess = usePage((s) => s.homeLayout === 'macos');
  const loadPlatformInfo = usePage((s) => s.loadPlatformInfo);
  const show: Record<RealSubView, () => unknown> = {
    scan: usePage((s) => s.showScanView),
    orphans: usePage((s) => s.showOrphans),
    usage: usePage((s) => s.showUsage),
    projects: usePage((s) => s.showProjects),
    space: usePage((s) => s.showSpace),
  };
  const findLeftovers = usePage((s) => s.findAppLeftovers);
  const [prompting, setPrompting] = useState(false);
  const closePrompt = useCallback(() => setPrompting(false), []);

  useEffect(() => {
    void loadPlatformInfo();
  }, [loadPlatformInfo]);

  return (
    <section className="review-tab">
      <div className="segmented" role="group">
        {SUB_VIEWS.map((v) => (
          <button
            key={v.id}
            type="button"
            className={subView === v.id ? 'segment active' : 'segment'}
            aria-pressed={subView === v.id}
            onClick={() => void show[v.id]()}
            disabled={busy}
          >
            {t(v.label)}
          </button>
        ))}
      </div>
      {askForAccess && (
        <button type="button" className="text-button" disabled={busy} onClick={() => setPrompting(true)}>
          {t('permissionPrimer.title')}
        </button>
      )}
      <p className="sub-desc">{t(`realDesc.${subView}`)}</p>
      {subView === 'scan' && <CacheView />}
      {subView === 'orphans' && (
        <FoundView
          list={orphans}
          searching="real.orphanSearching"
          empty="real.orphanEmpty"
          card={(apps) => <OrphanCard apps={apps} />}
          reload={show.orphans}
        />
      )}
      {subView === 'usage' && (
        <FoundView
          list={usage}
          searching="real.appSearching"
          empty="real.appEmpty"
          card={(apps) => <UsageCard apps={apps} leftovers={{ find: (app) => void findLeftovers(app), shown: (app) => <LeftoversHere app={app} /> }} />}
          reload={show.usage}
        />
      )}
      {subView === 'projects' && <ProjectsView />}
      {subView === 'space' && <SpaceView />}
      {prompting && <AccessPrompt onClose={closePrompt} />}
    </section>
  );
}
