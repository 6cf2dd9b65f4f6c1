/**
 * The home folder of a path when the native side has not said which it is: the usual places of a person's
 * home on Linux and macOS.
 */
const USUAL_HOME = /^(\/home\/[^/]+|\/Users\/[^/]+|\/root)(?=\/|$)/;

/** The path with the home folder written as `~`. */
export function homeRelative(path: string, home: string | null = null): string {
  const base = home ? home.replace(/\/+$/, '') : null;
  if (base && (path === base || path.startsWith(`${base}/`))) return `~${path.slice(base.length)}`;
  if (base) return path;
  return path.replace(USUAL_HOME, '~');
}

/** Cuts the middle of a long text so that both its start and its end (the item's own name) stay readable. */
export function middleTruncate(text: string, max: number): string {
  const chars = [...text];
  if (chars.length <= max) return text;
  const keep = Math.max(2, max - 1);
  const tail = Math.ceil(keep * 0.6);
  const head = keep - tail;
  return `${chars.slice(0, head).join('')}…${chars.slice(chars.length - tail).join('')}`;
}

/** The last component of a path. */
export function lastComponent(path: string): string {
  const trimmed = path.replace(/\/+$/, '');
  return trimmed.slice(trimmed.lastIndexOf('/') + 1) || path;
}
