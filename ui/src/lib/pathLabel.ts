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

// Folder names that say what kind of data lies there but not whose: a row named only by one of them (three rows
// of "Cache") would not say what it is, so the folder above names it too.
const GENERIC_NAMES = new Set([
  'cache', 'caches', 'code cache', 'gpucache', 'cacheddata', 'cache_data', 'cache2', 'shadercache', 'tmp', 'temp',
  'logs', 'log', 'data', 'files', 'blob_storage', 'service worker', 'cachestorage', '_cacache', 'content-v2',
]);

/** What a row calls an item: its folder's name, with the folder above it when the name alone is a generic one. */
export function itemName(path: string): string {
  const parts = path.replace(/\/+$/, '').split('/').filter(Boolean);
  const last = parts[parts.length - 1] ?? path;
  const parent = parts[parts.length - 2];
  if (parent && GENERIC_NAMES.has(last.toLowerCase())) return `${parent.replace(/^\./, '')}/${last}`;
  return last;
}
