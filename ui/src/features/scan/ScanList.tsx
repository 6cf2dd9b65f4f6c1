import { memo, useLayoutEffect, useMemo, useRef, type ChangeEvent, type MouseEvent } from 'react';
import { createPortal } from 'react-dom';
import { useT } from '../../hooks';
import type { Translate } from '../../i18n';
import { formatSize } from '../../lib/format';
import { nativeErrorText } from '../../lib/nativeError';
import { itemName } from '../../lib/pathLabel';
import { isReviewOnly } from '../../lib/reviewOnly';
import { PathText } from '../../components/PathText';
import { usePage } from '../../store';
import type { ScanResult, SubDirInfo } from '../../types';
import { Checkbox } from './Checkbox';
import { pickedState, SAFETY_COLORS } from './scanGroups';
import { createGroupRow, groupViews, updateGroupRow, type GroupRow, type GroupView } from './scanRows';

function DrillDown({ entries, t }: { entries: SubDirInfo[]; t: Translate }) {
  if (entries.length === 0) return <p className="drill-empty">{t('scan.emptyDir')}</p>;
  return (
    <ul className="drill-list">
      {entries.map((e) => (
        <li key={e.path} title={e.path}>
          <span className="drill-name">
            <span aria-hidden="true">{e.is_dir ? '📁' : '📄'} </span>
            {e.name}
          </span>
          <span className="size">{formatSize(e.size_bytes)}</span>
        </li>
      ))}
    </ul>
  );
}

/** A native description in the page's language when it is one of the native side's two-language messages. */
function describe(description: string, t: Translate): string {
  if (!description.includes(' / ')) return description;
  return nativeErrorText(description, usePage.getState().lang, t);
}

// The rows read the store's actions when pressed rather than subscribing to them.
const actions = () => usePage.getState();

interface ItemProps {
  item: ScanResult;
  reviewOnly: boolean;
  busy: boolean;
  selected: boolean;
  open: boolean;
  entries: SubDirInfo[] | undefined;
  t: Translate;
}

const ItemRow = memo(function ItemRow({ item, reviewOnly, busy, selected, open, entries, t }: ItemProps) {
  const color = SAFETY_COLORS[reviewOnly || item.safety === 'danger' ? 'danger' : item.safety === 'confirm' ? 'confirm' : 'safe'];
  const drillId = `drill-${item.path}`;
  const reasonId = `why-${item.path}`;
  return (
    <li className={reviewOnly ? 'scan-item review-only' : 'scan-item'} style={{ borderLeftColor: color }}>
      <div className="scan-item-row">
        <label className="scan-item-label">
          <Checkbox
            state={selected ? 'checked' : 'unchecked'}
            disabled={reviewOnly || busy}
            title={reviewOnly ? t('scan.reviewOnlyReason') : undefined}
            aria-describedby={reviewOnly ? reasonId : undefined}
            onChange={() => actions().toggleItem(item.path)}
          />
          <span className="scan-item-text">
            <span className="scan-item-name">{itemName(item.path)}</span>
            <span className="scan-item-desc">{describe(item.description, t)}</span>
          </span>
        </label>
        <span className="size">{formatSize(item.size_bytes)}</span>
        {reviewOnly ? (
          <button
            type="button"
            className="button small secondary"
            title={t('scan.finderTitle')}
            aria-label={`${t('scan.openFinder')}: ${item.description}`}
            onClick={() => void actions().revealInFileManager(item.path)}
          >
            {t('scan.openFinder')}
          </button>
        ) : (
          <button
            type="button"
            className="drill-toggle"
            title={t('scan.detailTitle')}
            aria-label={`${t('scan.detailTitle')}: ${item.description}`}
            aria-expanded={open}
            aria-controls={open ? drillId : undefined}
            onClick={() => void actions().toggleDrillDown(item.path)}
          >
            {open ? '−' : '+'}
          </button>
        )}
      </div>
      <PathText path={item.path} className="scan-item-path" />
      {reviewOnly && (
        <p id={reasonId} className="scan-item-reason">
          {t('scan.reviewOnlyReason')}
        </p>
      )}
      {open && (
        <div id={drillId} className="drill-down">
          <DrillDown entries={entries ?? []} t={t} />
        </div>
      )}
    </li>
  );
});

/**
 * The grouped scan list with its selection and drill-downs. The review tab shows the last scan with it, and the
 * chat shows the results of a message; both share the page's selection and open groups.
 *
 * The group headers are elements built once per scan answer and patched as the selection and the open groups
 * change (see `scanRows.ts`); the items of an open group are components rendered into its row. The list
 * subscribes to the store once and hands each item row what it shows.
 */
export function ScanList({ results }: { results: ScanResult[] }) {
  const translate = useT();
  const lang = usePage((s) => s.lang);
  const layout = usePage((s) => s.homeLayout);
  // The store's translate function stays the same across languages; the item rows are memoised on their props,
  // so they get one that changes with the language.
  const t = useMemo<Translate>(() => (key, params) => translate(key, params), [translate, lang, layout]);
  const busy = usePage((s) => s.moveRunning || s.scanning);
  const selected = usePage((s) => s.selectedPaths);
  const expanded = usePage((s) => s.expandedGroups);
  const openItems = usePage((s) => s.expandedItems);
  const subDirs = usePage((s) => s.subDirCache);
  const rows = useMemo(() => groupViews(results, t, lang).map(createGroupRow), [results, t, lang]);
  const listRef = useRef<HTMLUListElement>(null);

  const stateOf = (row: GroupRow, picked: ReadonlySet<string>) => ({
    state: pickedState(row.view.selectable, picked),
    disabled: row.view.selectable.length === 0 || busy,
    open: expanded.has(row.view.group.category),
  });

  useLayoutEffect(() => {
    for (const row of rows) updateGroupRow(row, stateOf(row, selected));
  }, [rows, selected, expanded, busy]);

  // After the rows have their state, so that a new scan's rows are put in complete.
  useLayoutEffect(() => {
    listRef.current?.replaceChildren(...rows.map((row) => row.li));
  }, [rows]);

  // One listener each for the headers' buttons and checkboxes; the item rows handle their own events.
  const headerOf = (target: EventTarget | null, part: 'toggle' | 'checkbox') =>
    rows.find((row) => row[part] === target || (part === 'toggle' && row.toggle.contains(target as Node)));
  const onClick = (event: MouseEvent<HTMLUListElement>) => {
    const row = headerOf(event.target, 'toggle');
    if (row) actions().toggleGroupOpen(row.view.group.category);
  };
  const onChange = (event: ChangeEvent<HTMLUListElement>) => {
    const row = headerOf(event.target, 'checkbox');
    if (!row) return;
    // The checkbox shows the store's selection, which refuses changes during a move.
    actions().toggleGroupSelection(row.view.group.category);
    updateGroupRow(row, stateOf(row, usePage.getState().selectedPaths));
  };

  return (
    <>
      <ul ref={listRef} className="scan-list" onClick={onClick} onChange={onChange} />
      {rows.map((row) =>
        expanded.has(row.view.group.category)
          ? createPortal(
              <ItemRows
                view={row.view}
                busy={busy}
                selected={selected}
                openItems={openItems}
                subDirs={subDirs}
                t={t}
              />,
              row.items,
            )
          : null,
      )}
    </>
  );
}

interface ItemRowsProps {
  view: GroupView;
  busy: boolean;
  selected: ReadonlySet<string>;
  openItems: ReadonlySet<string>;
  subDirs: ReadonlyMap<string, SubDirInfo[]>;
  t: Translate;
}

function ItemRows({ view, busy, selected, openItems, subDirs, t }: ItemRowsProps) {
  return (
    <>
      {view.group.items.map((item) => (
        <ItemRow
          key={item.path}
          item={item}
          reviewOnly={isReviewOnly(item)}
          busy={busy}
          selected={selected.has(item.path)}
          open={openItems.has(item.path)}
          entries={subDirs.get(item.path)}
          t={t}
        />
      ))}
    </>
  );
}
