import { isReviewOnly } from '../../lib/reviewOnly';
import { totalSize } from '../../lib/sizes';
import type { ScanResult } from '../../types';

export type SafetyLevel = 'safe' | 'confirm' | 'danger';

/** One colour per safety level, shared by the legend, the group headers, the item rows and the app rows. */
// Review-only is no warning: it is shown in a neutral grey, the colour of what this list leaves alone.
export const SAFETY_COLORS: Record<SafetyLevel, string> = {
  safe: '#2ECC71',
  confirm: '#F39C12',
  danger: '#8D8A99',
};

/** Applications rate themselves "safe", "caution" or "important"; they borrow the three scan colours. */
export function appSafetyLevel(safety: string): SafetyLevel {
  if (safety === 'safe') return 'safe';
  if (safety === 'caution') return 'confirm';
  return 'danger';
}

export interface ScanGroup {
  category: string;
  items: ScanResult[];
  safety: SafetyLevel;
  totalBytes: number;
}

/** The worst level of its items decides a group's colour. */
export function groupSafety(items: Pick<ScanResult, 'safety'>[]): SafetyLevel {
  if (items.some((i) => i.safety === 'danger')) return 'danger';
  if (items.some((i) => i.safety === 'confirm')) return 'confirm';
  return 'safe';
}

/** Scan items by category, in the order the categories first appear. */
export function groupResults(results: ScanResult[]): ScanGroup[] {
  const byCategory = new Map<string, ScanResult[]>();
  for (const item of results) {
    const items = byCategory.get(item.category);
    if (items) items.push(item);
    else byCategory.set(item.category, [item]);
  }
  return [...byCategory].map(([category, items]) => ({
    category,
    items,
    safety: groupSafety(items),
    totalBytes: totalSize(items),
  }));
}

/** The items a group's checkbox picks: never a review-only one (which covers the empty ones). */
export function selectableItems(items: ScanResult[]): ScanResult[] {
  return items.filter((i) => !isReviewOnly(i));
}

export type CheckState = 'checked' | 'mixed' | 'unchecked';

/** A group's checkbox: all of its selectable items picked, some of them, or none (or nothing to pick). */
export function groupCheckState(items: ScanResult[], selected: ReadonlySet<string>): CheckState {
  return pickedState(selectableItems(items), selected);
}

/** The check state of the already selectable items of a group. */
export function pickedState(selectable: readonly ScanResult[], selected: ReadonlySet<string>): CheckState {
  let picked = 0;
  for (const item of selectable) if (selected.has(item.path)) picked++;
  if (selectable.length > 0 && picked === selectable.length) return 'checked';
  return picked > 0 ? 'mixed' : 'unchecked';
}
