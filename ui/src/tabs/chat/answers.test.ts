import { describe, expect, it } from 'vitest';
import { slowAnswer, spaceAnswer } from './answers';

describe('the slow answer', () => {
  it.each([
    // free of 1000 bytes, the disk line's key
    [99, 'chat.slowDiskLow'],
    [100, 'chat.slowDiskFine'],
    [900, 'chat.slowDiskFine'],
  ])('%s of 1000 bytes free: %s', (free, key) => {
    const said = slowAnswer({ total_bytes: 1000, used_bytes: 1000 - free, free_bytes: free });
    expect(said.map((s) => s.key)).toEqual(['chat.slowAnswer', key]);
  });

  it('says nothing of the disk when its totals are unknown or empty', () => {
    expect(slowAnswer(null).map((s) => s.key)).toEqual(['chat.slowAnswer']);
    expect(slowAnswer({ total_bytes: 0, used_bytes: 0, free_bytes: 0 }).map((s) => s.key)).toEqual(['chat.slowAnswer']);
  });
});

describe('the space answer', () => {
  it('names paths below the home folder with ~ and others as they are, and an empty home as such', () => {
    const [list] = spaceAnswer(
      { largest: [{ name: 'Videos', path: '/srv/u/Videos', size_bytes: 2048, is_dir: true }, { name: 'x', path: '/elsewhere/x', size_bytes: 1024, is_dir: false }], caches: null },
      '/srv/u',
    );
    expect(String(list?.params?.list)).toMatch(/^・~\/Videos: .*\n・\/elsewhere\/x: /);
    expect(spaceAnswer({ largest: [], caches: null }, '/srv/u')).toEqual([{ key: 'chat.spaceListEmpty' }]);
  });
});
