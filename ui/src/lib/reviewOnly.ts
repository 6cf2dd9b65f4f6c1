import type { ScanResult } from '../types';

// A Mac's places, then a Linux home's: its Trash, the display server's logs and crash reports.
const REVIEW_ONLY_SUFFIXES = ['/Downloads', '/.Trash', '/Logs', '/CoreSimulator', '/Trash/files', '/.local/share/xorg', '/.local/share/drkonqi'];
// A Linux download folder may have any name (~/ダウンロード), so it is also known by its group's label.
const DOWNLOAD_LABELS = ['Downloads', 'ダウンロード', '다운로드', '下載項目'];

/**
 * Places that hold user data or diagnostics, anything rated dangerous and anything whose size could not be
 * read are only ever shown for review: never preselected and never moved in bulk.
 */
export function isReviewOnly(item: Pick<ScanResult, 'path' | 'safety' | 'size_bytes'> & { category?: string }): boolean {
  return (
    REVIEW_ONLY_SUFFIXES.some((suffix) => item.path.endsWith(suffix)) ||
    DOWNLOAD_LABELS.includes(item.category ?? '') ||
    item.safety === 'danger' ||
    item.size_bytes === 0
  );
}

/** The items offered for a one-step clean: rated safe and not review-only. */
export function safeCleanable<T extends Pick<ScanResult, 'path' | 'safety' | 'size_bytes'> & { category?: string }>(items: T[]): T[] {
  return items.filter((item) => item.safety === 'safe' && !isReviewOnly(item));
}
