import { useT } from '../../hooks';
import { formatSize } from '../../lib/format';
import type { HistorySample } from '../../types';
import { CHART_HEIGHT, CHART_WIDTH, chartPoints, shortDate } from './diskCharts';

/** Free space over the last days as a line with dots; the numbers are also its text alternative. */
export function HistoryChart({ history }: { history: HistorySample[] }) {
  const t = useT();
  const points = chartPoints(history);
  const first = points[0];
  const last = points.at(-1);
  if (!first || !last || points.length < 2) return null;
  const frees = points.map((p) => p.sample.free);
  const summary = points.map((p) => `${shortDate(p.sample.date)} ${formatSize(p.sample.free)}`).join(', ');
  return (
    <figure className="history-chart">
      <figcaption>{t('real.storageHistory')}</figcaption>
      <div className="chart-body">
        <div className="chart-plot">
          <svg
            width={CHART_WIDTH}
            height={CHART_HEIGHT}
            viewBox={`0 0 ${CHART_WIDTH} ${CHART_HEIGHT}`}
            role="img"
            aria-label={t('real.storageHistoryAlt', { summary })}
          >
            <polyline
              points={points.map((p) => `${p.x},${p.y}`).join(' ')}
              fill="none"
              stroke="#7C5CFC"
              strokeWidth={2}
              strokeLinejoin="round"
            />
            {points.map((p) => (
              <circle key={p.sample.date} cx={p.x} cy={p.y} r={3} fill="#5B3FD9" />
            ))}
          </svg>
          <div className="chart-dates" aria-hidden="true">
            <span>{shortDate(first.sample.date)}</span>
            <span>{shortDate(last.sample.date)}</span>
          </div>
        </div>
        <div className="chart-range" aria-hidden="true">
          <span>{formatSize(Math.max(...frees))}</span>
          <span>{formatSize(Math.min(...frees))}</span>
        </div>
      </div>
    </figure>
  );
}
