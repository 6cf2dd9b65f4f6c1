import type { Lang, Translate } from '../../i18n';
import { categoryLabel } from '../../lib/categories';
import { formatSize } from '../../lib/format';
import { isReviewOnly } from '../../lib/reviewOnly';
import type { ScanResult } from '../../types';
import { groupResults, SAFETY_COLORS, type CheckState, type ScanGroup } from './scanGroups';

/** A group with what its header says, worked out once per scan answer and language. */
export interface GroupView {
  group: ScanGroup;
  /** The items its checkbox picks; review-only items never are. */
  selectable: ScanResult[];
  /** Number and category, e.g. "3. Developer Tools". */
  title: string;
  count: string | null;
  size: string;
  /** The header button's accessible name: number, category, count and size. */
  name: string;
  /** Why the group's checkbox picks nothing, when none of its items may be moved from the list. */
  reviewOnly: string | null;
}

export function groupViews(results: ScanResult[], t: Translate, lang: Lang = 'en'): GroupView[] {
  return groupResults(results).map((group, i) => {
    // The scan named its groups in the language of its day; the header follows the page's.
    const title = `${i + 1}. ${categoryLabel(group.category, lang)}`;
    const count = group.items.length > 1 ? t('scan.items', { count: group.items.length }) : null;
    const size = formatSize(group.totalBytes);
    const selectable = group.items.filter((item) => !isReviewOnly(item));
    return {
      group,
      selectable,
      reviewOnly: selectable.length === 0 ? t('scan.reviewOnlyReason') : null,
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

function element<K extends keyof HTMLElementTagNameMap>(tag: K, className: string) {
  const el = document.createElement(tag);
  el.className = className;
  return el;
}

let template: HTMLLIElement | null = null;

/** The parts every header row has, cloned for each row (cheaper than making each element anew). */
function rowTemplate(): HTMLLIElement {
  if (template?.ownerDocument === document) return template;
  const li = element('li', 'scan-group');
  const header = element('div', 'scan-group-header');
  const checkbox = element('input', 'checkbox');
  checkbox.type = 'checkbox';
  const toggle = element('button', 'scan-group-toggle');
  toggle.type = 'button';
  const arrow = element('span', 'arrow');
  arrow.setAttribute('aria-hidden', 'true');
  toggle.append(arrow, element('span', 'group-name'), element('span', 'size'));
  header.append(checkbox, toggle);
  li.append(header);
  template = li;
  return li;
}

/**
 * The header row of a group, built as elements rather than rendered: a full scan lists hundreds of groups, and
 * building their rows directly costs a fraction of rendering them through the component tree. Its state is set
 * by `updateGroupRow`.
 */
export function createGroupRow(view: GroupView, index: number): GroupRow {
  const li = rowTemplate().cloneNode(true) as HTMLLIElement;
  const header = li.firstChild as HTMLDivElement;
  const checkbox = header.firstChild as HTMLInputElement;
  const toggle = header.lastChild as HTMLButtonElement;
  const arrow = toggle.firstChild as HTMLSpanElement;
  const name = arrow.nextSibling as HTMLSpanElement;
  const size = toggle.lastChild as HTMLSpanElement;
  header.style.borderLeftColor = SAFETY_COLORS[view.reviewOnly ? 'danger' : view.group.safety];
  checkbox.setAttribute('aria-label', view.title.replace(/^\d+\. /, ''));
  if (view.reviewOnly) {
    // A disabled checkbox says nothing by itself: its reason is its description and its tooltip.
    checkbox.title = view.reviewOnly;
    const why = element('span', 'visually-hidden');
    why.id = `group-why-${index}`;
    why.textContent = view.reviewOnly;
    header.append(why);
    checkbox.setAttribute('aria-describedby', why.id);
    li.classList.add('review-only');
  }
  const listId = `group-${index}`;
  toggle.setAttribute('aria-label', view.name);
  toggle.setAttribute('aria-controls', listId);
  name.textContent = view.title;
  if (view.count) {
    const count = element('span', 'group-count');
    count.textContent = ` ${view.count}`;
    name.append(count);
  }
  size.textContent = view.size;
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
