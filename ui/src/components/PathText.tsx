import { homeRelative, middleTruncate } from '../lib/pathLabel';
import { usePage } from '../store';

/** How many characters of a path a row shows before it cuts the middle. */
const SHORT_PATH = 44;

/**
 * A path as a row shows it: the home folder as `~` and the middle cut when long. Hover or keyboard focus opens
 * the whole path inside the row, wrapped, so that it never runs past the window's edge.
 */
export function PathText({ path, className }: { path: string; className?: string }) {
  const home = usePage((s) => s.homePath);
  const full = homeRelative(path, home);
  const short = middleTruncate(full, SHORT_PATH);
  if (short === full) {
    return (
      <span className={`path-text ${className ?? ''}`} data-testid="path-text">
        {full}
      </span>
    );
  }
  return (
    // Focusable so that the keyboard can open the whole path too; a screen reader reads the whole path once.
    <span className={`path-text cut ${className ?? ''}`} tabIndex={0} data-testid="path-text" title={full}>
      <span className="visually-hidden">{full}</span>
      <span className="path-short" aria-hidden="true">
        {short}
      </span>
      <span className="path-full" aria-hidden="true">
        {full}
      </span>
    </span>
  );
}
