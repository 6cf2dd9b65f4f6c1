import { describe, expect, it } from 'vitest';
import type { SpaceNode } from '../../types';
import { findNode, graft, inkFor, moveFocus, needsMeasuring, segments, squarify, trail } from './spaceTree';

const folder = (path: string, size: number, children?: SpaceNode[]): SpaceNode => ({
  name: path.slice(path.lastIndexOf('/') + 1),
  path,
  kind: 'folder',
  size_bytes: size,
  ...(children ? { children } : {}),
});
const file = (path: string, size: number): SpaceNode => ({ ...folder(path, size), kind: 'file' });

// /home/u holds Videos (measured to its end), src (at the depth limit), a file, small merged entries and an
// empty folder; "/home/user2" shares a prefix with the home without being inside it.
const HOME = folder('/home/u', 1000, [
  folder('/home/u/Videos', 600, [file('/home/u/Videos/a.mkv', 500), folder('/home/u/Videos/clips', 100, [])]),
  folder('/home/u/src', 250),
  file('/home/u/big.iso', 100),
  { name: '', path: '', kind: 'other', size_bytes: 50, count: 12 },
  folder('/home/u/empty', 0, []),
]);

describe('the tree', () => {
  it.each([
    ['/home/u', ['/home/u']],
    ['/home/u/Videos/clips', ['/home/u', '/home/u/Videos', '/home/u/Videos/clips']],
    ['/home/u/src', ['/home/u', '/home/u/src']],
    ['/home/u/Videos/a.mkv', []],
    ['/home/user2', []],
    ['/elsewhere', []],
  ])('finds the folders down to %s', (path, expected) => {
    expect(trail(HOME, path).map((n) => n.path)).toEqual(expected);
  });

  it('measures only folders left at the depth limit that hold something', () => {
    expect(['/home/u/src', '/home/u/Videos', '/home/u/empty'].map((p) => needsMeasuring(findNode(HOME, p)!))).toEqual([true, false, false]);
  });

  it('joins a deeper measurement in place, leaving the rest of the tree as it was', () => {
    const deeper = folder('/home/u/src', 260, [folder('/home/u/src/app', 260)]);
    const joined = graft(HOME, deeper);
    expect(findNode(joined, '/home/u/src/app')?.size_bytes).toBe(260);
    expect(joined.children?.[0]).toBe(HOME.children?.[0]);
    expect(findNode(HOME, '/home/u/src')?.children).toBeUndefined();
    expect(graft(HOME, folder('/nowhere', 1, []))).toBe(HOME);
  });
});

describe('the map', () => {
  it('fills its rectangle with one segment per entry that takes space, largest first, each sized by its share', () => {
    const segs = segments(HOME, 400, 250);
    expect(segs.map((s) => [s.node.path, s.share])).toEqual([
      ['/home/u/Videos', 60],
      ['/home/u/src', 25],
      ['/home/u/big.iso', 10],
      ['', 5],
    ]);
    for (const s of segs) {
      expect(s.w * s.h).toBeCloseTo((s.node.size_bytes / 1000) * 400 * 250, 6);
      expect(s.x).toBeGreaterThanOrEqual(-1e-9);
      expect(s.y + s.h).toBeLessThanOrEqual(250 + 1e-9);
      expect(s.x + s.w).toBeLessThanOrEqual(400 + 1e-9);
    }
    // Folders, files and the merged rest are told apart by colour, and every label reads on its fill.
    expect(new Set(segs.map((s) => s.fill)).size).toBe(4);
    expect(segs.map((s) => s.ink)).toEqual(['#ffffff', '#29243a', '#29243a', '#29243a']);
  });

  it('draws nothing for a folder with nothing in it', () => {
    expect(segments(findNode(HOME, '/home/u/empty')!, 400, 250)).toEqual([]);
    expect(segments(folder('/home/u/src', 250), 400, 250)).toEqual([]);
  });

  it('keeps the squares near square: no sliver among equal entries', () => {
    const rects = squarify([1, 1, 1, 1].map((a) => a * 2500), { x: 0, y: 0, w: 100, h: 100 });
    expect(rects.map((r) => [r.w, r.h])).toEqual([
      [50, 50],
      [50, 50],
      [50, 50],
      [50, 50],
    ]);
  });

  it('gives the darker fills white text and the paler ones dark text', () => {
    expect(['#5b3fd9', '#6d4ef2', '#ff6b9d', '#ddd7ea'].map(inkFor)).toEqual(['#ffffff', '#ffffff', '#29243a', '#29243a']);
  });
});

describe('moving between segments', () => {
  it.each([
    ['ArrowRight', 0, 1],
    ['ArrowDown', 2, 3],
    ['ArrowRight', 3, 3],
    ['ArrowLeft', 0, 0],
    ['ArrowUp', 2, 1],
    ['Home', 3, 0],
    ['End', 0, 3],
    ['Enter', 1, null],
    ['a', 1, null],
  ] as const)('%s from %i of four goes to %s', (key, from, to) => {
    expect(moveFocus(key, from, 4)).toBe(to);
  });

  it('has nowhere to go on an empty map', () => {
    expect(moveFocus('ArrowRight', 0, 0)).toBeNull();
  });
});
