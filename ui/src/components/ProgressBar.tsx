/**
 * A bar that fills from 0 to 100 percent, announced as a progress bar with its whole percentage. `look` names the
 * style: its class, and its fill's class with `-fill` after it.
 */
export function ProgressBar({ percent, label, look = 'progress' }: { percent: number; label?: string; look?: 'progress' | 'gauge' }) {
  return (
    <div className={look} role="progressbar" aria-valuemin={0} aria-valuemax={100} aria-valuenow={Math.round(percent)} aria-label={label}>
      <div className={`${look}-fill`} style={{ width: `${percent}%` }} />
    </div>
  );
}
