import type { ScanResult } from '../types';

const REVIEW_ONLY_SUFFIXES = ['/Downloads', '/.Trash', '/Logs', '/CoreSimulator'];

/**
 * Places that hold user data or diagnostics, anything rated dangerous and anything whose size could not be
 * read are only ever shown for review: never preselected and never moved in bulk.
 */
export function isReviewOnly(item: Pick<ScanResult, 'path' | 'safety' | 'size_bytes'>): boolean {
  return (
    REVIEW_ONLY_SUFFIXES.some((suffix) => item.path.endsWith(suffix)) ||
    item.safety === 'danger' ||
    item.size_bytes === 0
  );
}

/** The items offered for a one-step clean: rated safe and not review-only. */
export function safeCleanable<T extends Pick<ScanResult, 'path' | 'safety' | 'size_bytes'>>(items: T[]): T[] {
  return items.filter((item) => item.safety === 'safe' && !isReviewOnly(item));
}
