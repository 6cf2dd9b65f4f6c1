/**
 * A bar that fills from 0 to 100 percent, announced as a progress bar with its whole percentage. `look` names the
 * style: its class, and its fill's class with `-fill` after it. A null percent is a bar that does not know how
 * far it is yet: it moves without a figure and announces none.
 */
export function ProgressBar({
  percent,
  label,
  look = 'progress',
}: {
  percent: number | null;
  label?: string;
  look?: 'progress' | 'gauge';
}) {
  if (percent === null) {
    return (
      <div className={`${look} indeterminate`} role="progressbar" aria-label={label}>
        <div className={`${look}-fill`} />
      </div>
    );
  }
  return (
    <div className={look} role="progressbar" aria-valuemin={0} aria-valuemax={100} aria-valuenow={Math.round(percent)} aria-label={label}>
      <div className={`${look}-fill`} style={{ width: `${percent}%` }} />
    </div>
  );
}
