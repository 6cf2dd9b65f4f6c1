import { useT } from '../../hooks';
import { formatSize } from '../../lib/format';
import type { StorageBreakdown } from '../../types';
import { RING_CIRCUMFERENCE, RING_RADIUS, RING_SIZE, RING_STROKE, ringArcs } from './diskCharts';

/** How the disk is used: one arc per category and one for free space, clockwise from the top, with a legend. */
export function DiskRing({ breakdown }: { breakdown: StorageBreakdown }) {
  const t = useT();
  const arcs = ringArcs(breakdown, { used: t('storage.used'), free: t('storage.freeLabel') });
  const c = RING_SIZE / 2;
  const summary = arcs.map((a) => `${a.label} ${formatSize(a.bytes)}`).join(', ');
  return (
    <figure className="disk-ring" role="img" aria-label={t('storage.ringAlt', { total: formatSize(breakdown.total_bytes), summary })}>
      <div className="ring-box" aria-hidden="true">
        <svg width={RING_SIZE} height={RING_SIZE} viewBox={`0 0 ${RING_SIZE} ${RING_SIZE}`}>
          <g transform={`rotate(-90 ${c} ${c})`} fill="none" strokeWidth={RING_STROKE}>
            {arcs.map((a) => (
              <circle
                key={a.label}
                cx={c}
                cy={c}
                r={RING_RADIUS}
                stroke={a.color}
                strokeDasharray={`${a.length} ${RING_CIRCUMFERENCE - a.length}`}
                strokeDashoffset={-a.start}
              />
            ))}
          </g>
        </svg>
        <div className="ring-centre">
          <strong>{formatSize(breakdown.total_bytes)}</strong>
          <span>{t('storage.total')}</span>
          <span>{t('storage.free', { size: formatSize(breakdown.free_bytes) })}</span>
        </div>
      </div>
      <ul className="ring-legend" aria-hidden="true">
        {arcs.map((a) => (
          <li key={a.label}>
            <span className="safety-dot" style={{ background: a.color }} />
            <span className="legend-label">{a.label}</span>
            <span className="size">{formatSize(a.bytes)}</span>
          </li>
        ))}
      </ul>
    </figure>
  );
}
