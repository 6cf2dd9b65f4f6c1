import { useT } from '../../hooks';
import type { MessageKey } from '../../i18n';
import { SAFETY_COLORS, type SafetyLevel } from './scanGroups';

const LEGEND: [SafetyLevel, MessageKey][] = [
  ['safe', 'scan.legendSafe'],
  ['confirm', 'scan.legendConfirm'],
  ['danger', 'scan.legendDanger'],
];

export function SafetyDot({ level }: { level: SafetyLevel }) {
  return <span className="safety-dot" style={{ background: SAFETY_COLORS[level] }} aria-hidden="true" />;
}

/** The three safety colours and what they mean. */
export function SafetyLegend() {
  const t = useT();
  return (
    <ul className="safety-legend">
      {LEGEND.map(([level, key]) => (
        <li key={level}>
          <SafetyDot level={level} />
          {t(key)}
        </li>
      ))}
    </ul>
  );
}
