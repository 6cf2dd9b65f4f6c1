import type { RestoreResult } from '../types';

export interface PutBackFailure {
  path: string;
  /** The native reason as written; translated where it is shown, so that it follows a language switch. */
  reason: string | null;
}

/** What a put-back of `asked` did, item by item. */
export interface PutBackSummary {
  total: number;
  restored: number;
  failed: PutBackFailure[];
}

/**
 * One line per asked path: a path the answer leaves out counts as not put back, so that the total always
 * matches what was asked and no item goes unmentioned.
 */
export function summarizePutBack(asked: string[], results: RestoreResult[]): PutBackSummary {
  const unique = [...new Set(asked)];
  const byPath = new Map(results.map((r) => [r.path, r]));
  const failed: PutBackFailure[] = [];
  let restored = 0;
  for (const path of unique) {
    const result = byPath.get(path);
    if (result?.success) restored += 1;
    else failed.push({ path, reason: result ? result.error : null });
  }
  return { total: unique.length, restored, failed };
}
