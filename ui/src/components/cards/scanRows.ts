import type { Translate } from '../../i18n';
import { formatSize } from '../../lib/format';
import { isReviewOnly } from '../../lib/reviewOnly';
import type { ScanResult } from '../../types';
import { groupResults, SAFETY_COLORS, type CheckState, type ScanGroup } from './scanGroups';

/** A group with what its header says, worked out once per scan answer and language. */
export interface GroupView {
  group: ScanGroup;
  /** The items its checkbox picks; review-only items never are. */
  selectable: ScanResult[];
  reviewOnly: ReadonlySet<ScanResult>;
  /** Number and category, e.g. "3. Developer Tools". */
  title: string;
  count: string | null;
  size: string;
  /** The header button's accessible name: number, category, count and size. */
  name: string;
}

export function groupViews(results: ScanResult[], t: Translate): GroupView[] {
  return groupResults(results).map((group, i) => {
    const reviewOnly = new Set(group.items.filter(isReviewOnly));
    const title = `${i + 1}. ${group.category}`;
    const count = group.items.length > 1 ? t('scan.items', { count: group.items.length }) : null;
    const size = formatSize(group.totalBytes);
    return {
      group,
      selectable: group.items.filter((item) => !reviewOnly.has(item)),
      reviewOnly,
      title,
      count,
      size,
      name: [title, count, size].filter(Boolean).join(', '),
    };
  });
}

/** The elements of one group's header row, kept so that a change of state patches them in place. */
export interface GroupRow {
  view: GroupView;
  li: HTMLLIElement;
  checkbox: HTMLInputElement;
  toggle: HTMLButtonElement;
  arrow: HTMLSpanElement;
  /** The list of the group's items, in the row while the group is open. */
  items: HTMLUListElement;
}

export interface GroupRowState {
  state: CheckState;
  disabled: boolean;
  open: boolean;
}

function element<K extends keyof HTMLElementTagNameMap>(tag: K, className: string, text?: string) {
  const el = document.createElement(tag);
  el.className = className;
  if (text !== undefined) el.textContent = text;
  return el;
}

/**
 * The header row of a group, built as elements rather than rendered: a full scan lists hundreds of groups, and
 * building their rows directly costs a fraction of rendering them through the component tree. Its look follows
 * `updateGroupRow`.
 */
export function createGroupRow(view: GroupView, index: number): GroupRow {
  const li = element('li', 'scan-group');
  const header = element('div', 'scan-group-header');
  header.style.borderLeftColor = SAFETY_COLORS[view.group.safety];
  const checkbox = element('input', 'checkbox');
  checkbox.type = 'checkbox';
  checkbox.setAttribute('aria-label', view.group.category);
  const listId = `group-${index}`;
  const toggle = element('button', 'scan-group-toggle');
  toggle.type = 'button';
  toggle.setAttribute('aria-label', view.name);
  toggle.setAttribute('aria-controls', listId);
  const arrow = element('span', 'arrow');
  arrow.setAttribute('aria-hidden', 'true');
  const name = element('span', 'group-name', view.title);
  if (view.count) name.append(element('span', 'group-count', ` ${view.count}`));
  toggle.append(arrow, name, element('span', 'size', view.size));
  header.append(checkbox, toggle);
  li.append(header);
  const items = element('ul', 'scan-items');
  items.id = listId;
  return { view, li, checkbox, toggle, arrow, items };
}

/** Brings a row to its state; only what differs is written, so focus and the rest of the row stay as they are. */
export function updateGroupRow(row: GroupRow, { state, disabled, open }: GroupRowState): void {
  const { checkbox, toggle, arrow, items, li } = row;
  const checked = state === 'checked';
  const mixed = state === 'mixed';
  if (checkbox.checked !== checked) checkbox.checked = checked;
  if (checkbox.indeterminate !== mixed) checkbox.indeterminate = mixed;
  if (mixed) checkbox.setAttribute('aria-checked', 'mixed');
  else checkbox.removeAttribute('aria-checked');
  if (checkbox.disabled !== disabled) checkbox.disabled = disabled;
  const expanded = String(open);
  if (toggle.getAttribute('aria-expanded') !== expanded) {
    toggle.setAttribute('aria-expanded', expanded);
    arrow.textContent = open ? '▼' : '▶';
  }
  if (open && items.parentNode !== li) li.append(items);
  else if (!open && items.parentNode === li) items.remove();
}
