import { beforeEach, describe, expect, it } from 'vitest';
import { fakeBridge } from '../../test/fakeBridge';
import { freshPage, until } from '../../test/fixtures';
import type { SpaceScan } from '../../types';

const map = (size: number): SpaceScan => ({
  path: '/home/u',
  depth: 3,
  size_bytes: size,
  tree: { name: 'u', path: '/home/u', kind: 'folder', size_bytes: size, children: [{ name: 'src', path: '/home/u/src', kind: 'folder', size_bytes: size }] },
  largest_files: [],
  unreadable: 0,
});

describe('the map of the home folder', () => {
  let store = freshPage();
  const s = () => store.getState();
  beforeEach(() => {
    store = freshPage();
  });

  it('measures once for every asker, and then the system space, one after the other', async () => {
    const order: string[] = [];
    const bridge = fakeBridge({
      scan_space: async () => (order.push('space'), map(10)),
      scan_system_space: async () => (order.push('system'), []),
    });
    const [a, b] = await Promise.all([s().loadSpace(), s().loadSpace()]);
    expect(a).toBe(b);
    expect(await s().loadSpace()).toBe(a);
    expect(order).toEqual(['space', 'system']);
    expect(bridge.called('scan_space')).toHaveLength(1);
    expect(s().spaceFocus).toBe('/home/u');
  });

  it('keeps the map when going into a folder fails, and starts no second walk while going into one', async () => {
    let sub: (value: unknown) => void = () => {};
    let round = 0;
    fakeBridge({
      scan_space: ({ path }) => (path ? new Promise((resolve, reject) => (round === 1 ? reject('unreadable') : (sub = resolve))) : map(10 + round)),
      scan_system_space: () => [],
    });
    await s().loadSpace();
    round = 1;
    await s().enterSpace('/home/u/src');
    expect([s().spaceFocus, s().spaceWalk.outcome, s().spaceMap?.size_bytes]).toEqual(['/home/u', 'failed', 10]);

    round = 2;
    const entering = s().enterSpace('/home/u/src');
    await until(() => s().spaceEntering === '/home/u/src');
    // A walk runs: "measure again" waits for it rather than starting a second one.
    expect(await s().rescanSpace()).toBeNull();
    sub({ ...map(10), path: '/home/u/src', tree: { name: 'src', path: '/home/u/src', kind: 'folder', size_bytes: 10, children: [] } });
    await entering;
    expect(s().spaceFocus).toBe('/home/u/src');
    s().spaceUp();
    expect(s().spaceFocus).toBe('/home/u');
    s().spaceUp();
    expect(s().spaceFocus).toBe('/home/u');
  });
});
