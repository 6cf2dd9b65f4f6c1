import { memo, useMemo } from 'react';
import { useT } from '../../hooks';
import type { Translate } from '../../i18n';
import { formatSize } from '../../lib/format';
import { isReviewOnly } from '../../lib/reviewOnly';
import { usePage } from '../../store';
import type { ScanResult, SubDirInfo } from '../../types';
import { Checkbox } from './Checkbox';
import {
  groupCheckState,
  groupResults,
  SAFETY_COLORS,
  selectableItems,
  type CheckState,
  type ScanGroup,
} from './scanGroups';

function DrillDown({ entries }: { entries: SubDirInfo[] }) {
  const t = useT();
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

const ItemRow = memo(function ItemRow({ item, busy }: { item: ScanResult; busy: boolean }) {
  const t = useT();
  const selected = usePage((s) => s.selectedPaths.has(item.path));
  const open = usePage((s) => s.expandedItems.has(item.path));
  const entries = usePage((s) => s.subDirCache.get(item.path));
  const toggleItem = usePage((s) => s.toggleItem);
  const toggleDrillDown = usePage((s) => s.toggleDrillDown);
  const reveal = usePage((s) => s.revealInFileManager);
  const reviewOnly = isReviewOnly(item);
  const color = SAFETY_COLORS[item.safety === 'danger' ? 'danger' : item.safety === 'confirm' ? 'confirm' : 'safe'];
  const drillId = `drill-${item.path}`;
  return (
    <li className="scan-item" style={{ borderLeftColor: color }}>
      <div className="scan-item-row">
        <label className="scan-item-label">
          <Checkbox
            state={selected ? 'checked' : 'unchecked'}
            disabled={reviewOnly || busy}
            onChange={() => toggleItem(item.path)}
          />
          <span className="scan-item-desc">{item.description}</span>
        </label>
        <span className="size">{formatSize(item.size_bytes)}</span>
        {reviewOnly ? (
          <button
            type="button"
            className="button small secondary"
            title={t('scan.finderTitle')}
            aria-label={`${t('scan.openFinder')}: ${item.description}`}
            onClick={() => void reveal(item.path)}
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
            onClick={() => void toggleDrillDown(item.path)}
          >
            {open ? '−' : '+'}
          </button>
        )}
      </div>
      {open && (
        <div id={drillId} className="drill-down">
          <DrillDown entries={entries ?? []} />
        </div>
      )}
    </li>
  );
});

interface GroupProps {
  group: ScanGroup;
  index: number;
  busy: boolean;
  open: boolean;
  state: CheckState;
  t: Translate;
}

const GroupBlock = memo(function GroupBlock({ group, index, busy, open, state, t }: GroupProps) {
  const { toggleGroupOpen: toggleOpen, toggleGroupSelection: toggleSelection } = usePage.getState();
  const selectable = selectableItems(group.items).length > 0;
  const listId = `group-${index}`;
  const count = group.items.length > 1 ? t('scan.items', { count: group.items.length }) : null;
  const name = [`${index + 1}. ${group.category}`, count, formatSize(group.totalBytes)].filter(Boolean).join(', ');
  return (
    <li className="scan-group">
      <div className="scan-group-header" style={{ borderLeftColor: SAFETY_COLORS[group.safety] }}>
        <Checkbox
          state={state}
          disabled={!selectable || busy}
          aria-label={group.category}
          onChange={() => toggleSelection(group.category)}
        />
        <button
          type="button"
          className="scan-group-toggle"
          aria-label={name}
          aria-expanded={open}
          aria-controls={listId}
          onClick={() => toggleOpen(group.category)}
        >
          <span className="arrow" aria-hidden="true">
            {open ? '▼' : '▶'}
          </span>
          <span className="group-name">
            {index + 1}. {group.category}
            {count && <span className="group-count"> {count}</span>}
          </span>
          <span className="size">{formatSize(group.totalBytes)}</span>
        </button>
      </div>
      {open && (
        <ul id={listId} className="scan-items">
          {group.items.map((item) => (
            <ItemRow key={item.path} item={item} busy={busy} />
          ))}
        </ul>
      )}
    </li>
  );
});

/**
 * The grouped scan list with its selection and drill-downs. The review tab shows the last scan with it, and the
 * chat shows the results of a message; both share the page's selection and open groups.
 */
export function ScanList({ results }: { results: ScanResult[] }) {
  const t = useT();
  const busy = usePage((s) => s.deleting || s.scanning);
  const selected = usePage((s) => s.selectedPaths);
  const expanded = usePage((s) => s.expandedGroups);
  const groups = useMemo(() => groupResults(results), [results]);
  return (
    <ul className="scan-list">
      {groups.map((group, i) => (
        <GroupBlock
          key={group.category}
          group={group}
          index={i}
          busy={busy}
          open={expanded.has(group.category)}
          state={groupCheckState(group.items, selected)}
          t={t}
        />
      ))}
    </ul>
  );
}
