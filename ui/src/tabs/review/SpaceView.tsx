import { useEffect, useRef, useState, type KeyboardEvent } from 'react';
import { PathText } from '../../components/PathText';
import { useT } from '../../hooks';
import type { Lang, Translate } from '../../i18n';
import { formatSize } from '../../lib/format';
import { middleTruncate } from '../../lib/pathLabel';
import { usePage } from '../../store';
import type { LargeFile, SpaceNode, SystemSpaceItem } from '../../types';
import { segments, trail, moveFocus, type Segment } from './spaceTree';
import { WalkIdle, WalkProgress } from './WalkProgress';

const MAP_WIDTH = 400;
const MAP_HEIGHT = 260;
/** About how wide one character of the map's labels is, in the map's units. */
const CHAR_WIDTH = 6.6;

function nodeName(node: SpaceNode, t: Translate): string {
  return node.kind === 'other' ? t('space.other', { count: node.count ?? 0 }) : node.name;
}

function segmentLabel(seg: Segment, t: Translate): string {
  const kind = seg.node.kind === 'folder' ? t('space.folder') : seg.node.kind === 'file' ? t('space.file') : '';
  return t('space.segment', { name: nodeName(seg.node, t), kind, size: formatSize(seg.node.size_bytes), share: seg.share }).replace(/(, |、|，)\1/, '$1');
}

/** The label lines that fit a segment: its name (cut to fit) and, when there is room, its size. */
function labelLines(seg: Segment, t: Translate): string[] {
  if (seg.w < 34 || seg.h < 18) return [];
  const fits = Math.floor((seg.w - 8) / CHAR_WIDTH);
  const lines = [middleTruncate(nodeName(seg.node, t), Math.max(3, fits))];
  if (seg.h >= 36) lines.push(formatSize(seg.node.size_bytes));
  return lines;
}

/**
 * The shown folder's entries as a treemap. One segment at a time takes the Tab stop; the arrow keys (and Home and
 * End) move it, largest first; Enter or Space goes into a folder, Backspace or Escape back up.
 */
export function SpaceMap({ folder, onEnter, onUp }: { folder: SpaceNode; onEnter(path: string): void; onUp(): void }) {
  const t = useT();
  const segs = segments(folder, MAP_WIDTH, MAP_HEIGHT);
  const [active, setActive] = useState(0);
  const refs = useRef<(SVGGElement | null)[]>([]);
  refs.current.length = segs.length;
  const emptyRef = useRef<HTMLParagraphElement>(null);
  const cameFrom = useRef<string | null>(null);
  const shown = useRef(folder.path);
  // Set when the keyboard leaves a folder: the segment it pressed on is gone, so the new folder takes the focus.
  const refocus = useRef(false);

  // A new folder: the segment of the folder just left keeps the Tab stop (going up), else the largest entry; the
  // keyboard's focus follows when it was on the map.
  useEffect(() => {
    if (shown.current === folder.path) return;
    shown.current = folder.path;
    const back = segs.findIndex((s) => s.node.path === cameFrom.current);
    // A segment focused before this ran (a click, a quick Tab) keeps the stop.
    const focused = refs.current.findIndex((el) => !!el && el === document.activeElement);
    const next = back >= 0 ? back : focused >= 0 ? focused : 0;
    setActive(next);
    if (refocus.current) (refs.current[next] ?? emptyRef.current)?.focus();
    refocus.current = false;
    cameFrom.current = null;
  }, [folder.path]);

  const focusAt = (index: number) => {
    setActive(index);
    refs.current[index]?.focus();
  };
  const enter = (seg: Segment | undefined) => {
    if (seg?.node.kind === 'folder') onEnter(seg.node.path);
  };
  const up = () => {
    cameFrom.current = folder.path;
    onUp();
  };
  const indexOf = (target: EventTarget | null) => Number((target as Element | null)?.closest?.('[data-index]')?.getAttribute('data-index') ?? -1);
  const onKeyDown = (event: KeyboardEvent<HTMLDivElement>) => {
    const moved = moveFocus(event.key, active, segs.length);
    if (moved !== null) {
      event.preventDefault();
      focusAt(moved);
    } else if (event.key === 'Enter' || event.key === ' ') {
      event.preventDefault();
      refocus.current = segs[active]?.node.kind === 'folder';
      enter(segs[active]);
    } else if (event.key === 'Backspace' || event.key === 'Escape') {
      event.preventDefault();
      refocus.current = true;
      up();
    }
  };

  if (segs.length === 0) {
    // Focusable, so that the keyboard that went into an empty folder can go back up from it.
    return (
      <div className="space-map-frame" onKeyDown={onKeyDown}>
        <p ref={emptyRef} className="hint space-empty" tabIndex={-1}>
          {t('space.empty')}
        </p>
      </div>
    );
  }
  // The events are taken on an HTML element around the drawing: SVG elements do not carry every handler property
  // everywhere, and one listener serves every segment.
  return (
    <div
      className="space-map-frame"
      onKeyDown={onKeyDown}
      onClick={(event) => {
        const i = indexOf(event.target);
        if (i < 0) return;
        setActive(i);
        enter(segs[i]);
      }}
      // Focus does not bubble; a segment reached by Tab takes the Tab stop all the same.
      onFocusCapture={(event) => {
        const i = indexOf(event.target);
        if (i >= 0) setActive(i);
      }}
    >
      <svg
        className="space-map"
        viewBox={`0 0 ${MAP_WIDTH} ${MAP_HEIGHT}`}
        role="group"
        aria-label={t('space.mapLabel', { name: folder.name, size: formatSize(folder.size_bytes) })}
      >
        {segs.map((seg, i) => {
          const lines = labelLines(seg, t);
          const folderSeg = seg.node.kind === 'folder';
          return (
            <g
              key={seg.node.path || `${i}`}
              ref={(el) => {
                refs.current[i] = el;
              }}
              className={folderSeg ? 'space-seg folder' : 'space-seg'}
              role="button"
              // Preact writes an SVG element's props as attributes, which are case-sensitive there.
              {...{ tabindex: i === active ? 0 : -1 }}
              aria-label={segmentLabel(seg, t)}
              aria-disabled={folderSeg ? undefined : 'true'}
              data-path={seg.node.path}
              data-index={i}
            >
              <rect x={seg.x} y={seg.y} width={Math.max(0, seg.w)} height={Math.max(0, seg.h)} fill={seg.fill} />
              {lines.map((line, n) => (
                <text key={n} x={seg.x + 5} y={seg.y + 14 + n * 14} fill={seg.ink} aria-hidden="true">
                  {line}
                </text>
              ))}
            </g>
          );
        })}
      </svg>
    </div>
  );
}

/** The same tree as a nested list with sizes: the map's text alternative. */
function SpaceList({ node, t }: { node: SpaceNode; t: Translate }) {
  const children = (node.children ?? []).filter((c) => c.size_bytes > 0);
  if (children.length === 0) return null;
  return (
    <ul>
      {children.map((c) => (
        <li key={c.path || c.name}>
          <span>{nodeName(c, t)}</span> <span className="size">{formatSize(c.size_bytes)}</span>
          <SpaceList node={c} t={t} />
        </li>
      ))}
    </ul>
  );
}

function dateIn(seconds: number, lang: Lang): string {
  return new Date(seconds * 1000).toLocaleDateString(lang === 'zh-TW' ? 'zh-Hant-TW' : lang);
}

function LargestFiles({ files }: { files: LargeFile[] }) {
  const t = useT();
  const lang = usePage((s) => s.lang);
  const reveal = usePage((s) => s.revealInFileManager);
  return (
    <section className="card" aria-labelledby="largest-files">
      <h2 className="card-title" id="largest-files">
        {t('space.largestFiles')}
      </h2>
      {files.length === 0 ? (
        <p className="hint">{t('space.noLargeFiles')}</p>
      ) : (
        <ul className="card-rows">
          {files.map((f) => (
            <li key={f.path} className="card-row large-file">
              <div className="app-head">
                <PathText path={f.path} className="app-name" />
                <span className="size">{formatSize(f.size_bytes)}</span>
              </div>
              <p className="app-desc">{t('space.fileDates', { modified: dateIn(f.modified, lang), accessed: dateIn(f.accessed, lang) })}</p>
              <button type="button" className="button small secondary" onClick={() => void reveal(f.path)}>
                {t('space.showFile')}
              </button>
            </li>
          ))}
        </ul>
      )}
    </section>
  );
}

function SystemSpace() {
  const t = useT();
  const items = usePage((s) => s.systemSpace);
  const failed = usePage((s) => s.systemSpaceFailed);
  const [copied, setCopied] = useState<string | null>(null);
  if (items === null && !failed) return null;
  const copy = (item: SystemSpaceItem) => {
    setCopied(null);
    void navigator.clipboard?.writeText(item.command).then(
      () => setCopied(item.command),
      () => setCopied(null),
    );
  };
  return (
    <section className="card" aria-labelledby="system-space">
      <h2 className="card-title" id="system-space">
        {t('space.system')}
      </h2>
      {failed ? (
        <p className="hint">{t('space.systemFailed')}</p>
      ) : items && items.length > 0 ? (
        <>
          <p className="hint">{t('space.systemIntro')}</p>
          <ul className="card-rows">
            {items.map((item) => (
              <li key={item.kind + item.path} className="card-row">
                <div className="app-head">
                  <span className="app-name">{item.description}</span>
                  <span className="size">{formatSize(item.size_bytes)}</span>
                </div>
                <p className="app-desc">{item.path}</p>
                <div className="remove-command">
                  <code>{item.command}</code>
                  <button type="button" className="button small secondary" aria-label={`${t('space.copy')}: ${item.description}`} onClick={() => copy(item)}>
                    {t('space.copy')}
                  </button>
                </div>
              </li>
            ))}
          </ul>
        </>
      ) : (
        <p className="hint">{t('space.systemNone')}</p>
      )}
      <p className="visually-hidden" role="status">
        {copied ? t('space.copied') : ''}
      </p>
      {copied && (
        <p className="hint copied" aria-hidden="true">
          {t('space.copied')}
        </p>
      )}
    </section>
  );
}

function MapPanel() {
  const t = useT();
  const map = usePage((s) => s.spaceMap)!;
  const focus = usePage((s) => s.spaceFocus) ?? map.tree.path;
  const walk = usePage((s) => s.spaceWalk);
  const entering = usePage((s) => s.spaceEntering);
  const enter = usePage((s) => s.enterSpace);
  const up = usePage((s) => s.spaceUp);
  const rescan = usePage((s) => s.rescanSpace);
  const cancel = usePage((s) => s.cancelSpaceScan);
  const [listed, setListed] = useState(false);
  const path = trail(map.tree, focus);
  const folder = path.at(-1) ?? map.tree;
  return (
    <div className="review-body space-view">
      <nav className="space-trail" aria-label={t('space.path')}>
        <ol>
          {path.map((node, i) => (
            <li key={node.path}>
              {i === path.length - 1 ? (
                <span aria-current="location">{i === 0 ? t('space.home') : node.name}</span>
              ) : (
                <button type="button" className="text-button inline" onClick={() => void enter(node.path)}>
                  {i === 0 ? t('space.home') : node.name}
                </button>
              )}
            </li>
          ))}
        </ol>
        <button type="button" className="button small secondary" disabled={path.length <= 1} onClick={up}>
          {t('space.up')}
        </button>
      </nav>
      <p className="space-total">
        <strong>{formatSize(folder.size_bytes)}</strong>
      </p>
      {entering && walk.running && (
        <div className="space-entering">
          <p role="status">{t('space.entering', { name: entering.slice(entering.lastIndexOf('/') + 1) })}</p>
          <button type="button" className="button small secondary" disabled={walk.cancelling} onClick={() => void cancel()}>
            {walk.cancelling ? t('scan.cancelling') : t('scan.cancel')}
          </button>
        </div>
      )}
      {!walk.running && walk.outcome && (
        <p className="hint" role={walk.outcome === 'failed' ? 'alert' : 'status'}>
          {t(walk.outcome === 'failed' ? 'space.failed' : 'space.cancelled')}
        </p>
      )}
      <SpaceMap folder={folder} onEnter={(p) => void enter(p)} onUp={up} />
      <button type="button" className="text-button" aria-expanded={listed} onClick={() => setListed(!listed)}>
        {listed ? t('space.hideList') : t('space.showList')}
      </button>
      {listed && (
        <div className="space-list">
          <SpaceList node={folder} t={t} />
        </div>
      )}
      {map.unreadable > 0 && <p className="hint">{t('space.unreadable', { count: map.unreadable })}</p>}
      <button type="button" className="button secondary" disabled={walk.running} onClick={() => void rescan()}>
        {t('space.rescan')}
      </button>
      <LargestFiles files={map.largest_files} />
      <SystemSpace />
    </div>
  );
}

/** What takes the space: the map of the home folder, its largest files, and the system's space for review. */
export function SpaceView() {
  const t = useT();
  const map = usePage((s) => s.spaceMap);
  const walk = usePage((s) => s.spaceWalk);
  const load = usePage((s) => s.rescanSpace);
  const cancel = usePage((s) => s.cancelSpaceScan);
  if (map) return <MapPanel />;
  if (walk.running) {
    return (
      <WalkProgress
        walk={walk}
        text={t('space.scanning')}
        detail={walk.bytes > 0 ? t('space.counted', { size: formatSize(walk.bytes) }) : undefined}
        onCancel={() => void cancel()}
      />
    );
  }
  const said = walk.outcome === 'cancelled' ? 'space.cancelled' : walk.outcome === 'failed' ? 'space.failed' : 'space.intro';
  return <WalkIdle walk={walk} said={t(said)} button={t('space.scanButton')} onStart={() => void load()} />;
}
