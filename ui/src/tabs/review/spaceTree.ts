// The map of the home folder: where a folder sits in the measured tree, how a deeper measurement joins it, and how
// a folder's entries are laid out as rectangles (a squarified treemap) with their colours.
import type { SpaceNode } from '../../types';

/** The folders from the tree's root down to `path`, both included; empty when the path is not in the tree. */
export function trail(tree: SpaceNode, path: string): SpaceNode[] {
  if (tree.path === path) return [tree];
  if (!path.startsWith(`${tree.path.replace(/\/+$/, '')}/`)) return [];
  for (const child of tree.children ?? []) {
    if (child.kind !== 'folder') continue;
    const below = trail(child, path);
    if (below.length > 0) return [tree, ...below];
  }
  return [];
}

export function findNode(tree: SpaceNode, path: string): SpaceNode | null {
  return trail(tree, path).at(-1) ?? null;
}

/** A folder at the depth limit: measured as a whole, its entries not yet. */
export function needsMeasuring(node: SpaceNode): boolean {
  return node.kind === 'folder' && node.children === undefined && node.size_bytes > 0;
}

/** The tree with the folder at `sub.path` replaced by a deeper measurement of it. */
export function graft(tree: SpaceNode, sub: SpaceNode): SpaceNode {
  if (tree.path === sub.path) return sub;
  if (!tree.children) return tree;
  let changed = false;
  const children = tree.children.map((child) => {
    if (child.kind !== 'folder') return child;
    const next = graft(child, sub);
    if (next !== child) changed = true;
    return next;
  });
  return changed ? { ...tree, children } : tree;
}

export interface Rect {
  x: number;
  y: number;
  w: number;
  h: number;
}

/** One entry of the shown folder as the map draws it. */
export interface Segment extends Rect {
  node: SpaceNode;
  /** Its share of the folder, in whole percent. */
  share: number;
  fill: string;
  /** The text colour that reads on `fill`. */
  ink: string;
}

// Folders take the purples and the pink of the page's palette in turn; single files the track's pale violet, and
// the merged small entries the page's tint, so the eye goes to the folders first.
const FOLDER_FILLS = ['#5b3fd9', '#ff6b9d', '#6d4ef2', '#9b85fd'];
const FILE_FILL = '#ddd7ea';
const OTHER_FILL = '#efebff';
const DARK_INK = '#29243a';
const LIGHT_INK = '#ffffff';

function luminance(hex: string): number {
  const [r, g, b] = [1, 3, 5].map((i) => {
    const c = Number.parseInt(hex.slice(i, i + 2), 16) / 255;
    return c <= 0.03928 ? c / 12.92 : ((c + 0.055) / 1.055) ** 2.4;
  }) as [number, number, number];
  return 0.2126 * r + 0.7152 * g + 0.0722 * b;
}

/** White or the page's dark text, whichever contrasts more with `fill`. */
export function inkFor(fill: string): string {
  const l = luminance(fill);
  return (1.05 / (l + 0.05) >= (l + 0.05) / (luminance(DARK_INK) + 0.05) ? LIGHT_INK : DARK_INK);
}

/** The worst aspect ratio of a row of areas laid along a side of length `side`. */
function worst(row: number[], side: number): number {
  const sum = row.reduce((a, b) => a + b, 0);
  const max = Math.max(...row);
  const min = Math.min(...row);
  return Math.max((side * side * max) / (sum * sum), (sum * sum) / (side * side * min));
}

/**
 * Rectangles for `areas` (largest first, each > 0, summing to the rectangle's area) that fill `rect`, each as close
 * to a square as the squarified layout gets them; in input order.
 */
export function squarify(areas: number[], rect: Rect): Rect[] {
  const out: Rect[] = [];
  let { x, y, w, h } = rect;
  let i = 0;
  while (i < areas.length) {
    const side = Math.min(w, h);
    const row = [areas[i] as number];
    let j = i + 1;
    while (j < areas.length && worst([...row, areas[j] as number], side) <= worst(row, side)) row.push(areas[j++] as number);
    const sum = row.reduce((a, b) => a + b, 0);
    if (w >= h) {
      // A column along the left side.
      const cw = h > 0 ? sum / h : 0;
      let cy = y;
      for (const area of row) {
        const ch = cw > 0 ? area / cw : 0;
        out.push({ x, y: cy, w: cw, h: ch });
        cy += ch;
      }
      x += cw;
      w -= cw;
    } else {
      const rh = w > 0 ? sum / w : 0;
      let cx = x;
      for (const area of row) {
        const cw = rh > 0 ? area / rh : 0;
        out.push({ x: cx, y, w: cw, h: rh });
        cx += cw;
      }
      y += rh;
      h -= rh;
    }
    i = j;
  }
  return out;
}

/** The entries of `folder` that take space, largest first, laid out over `width` × `height`. */
export function segments(folder: SpaceNode, width: number, height: number): Segment[] {
  const entries = (folder.children ?? []).filter((c) => c.size_bytes > 0).sort((a, b) => b.size_bytes - a.size_bytes);
  const total = entries.reduce((sum, c) => sum + c.size_bytes, 0);
  if (total === 0) return [];
  const scale = (width * height) / total;
  const rects = squarify(
    entries.map((c) => c.size_bytes * scale),
    { x: 0, y: 0, w: width, h: height },
  );
  let folders = 0;
  return entries.map((node, i) => {
    const fill = node.kind === 'folder' ? (FOLDER_FILLS[folders++ % FOLDER_FILLS.length] as string) : node.kind === 'file' ? FILE_FILL : OTHER_FILL;
    return { ...(rects[i] as Rect), node, share: Math.round((node.size_bytes / total) * 100), fill, ink: inkFor(fill) };
  });
}

/** Which segment a key moves to from `index` among `count` (largest first); null for a key that does not move. */
export function moveFocus(key: string, index: number, count: number): number | null {
  if (count === 0) return null;
  switch (key) {
    case 'ArrowRight':
    case 'ArrowDown':
      return Math.min(count - 1, index + 1);
    case 'ArrowLeft':
    case 'ArrowUp':
      return Math.max(0, index - 1);
    case 'Home':
      return 0;
    case 'End':
      return count - 1;
    default:
      return null;
  }
}
