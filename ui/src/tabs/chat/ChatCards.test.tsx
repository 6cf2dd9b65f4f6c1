import { describe, expect, it } from 'vitest';
import { diskShares } from './ChatCards';

describe('the disk bar of the chat', () => {
  it.each([
    // total, used, cleanable -> used part, cleanable part (whole percent)
    [1000, 600, 100, 50, 10],
    [1000, 600, 0, 60, 0],
    [1000, 1200, 0, 100, 0], // a used figure above the total is capped
    [1000, 300, 900, 0, 30], // the cleanable part never exceeds what is used
    [0, 0, 10, 0, 0],
  ])('total %s, used %s, cleanable %s -> %s%% + %s%%', (total, used, cleanable, usedPart, cleanPart) => {
    expect(diskShares({ total_bytes: total, used_bytes: used, free_bytes: total - used }, cleanable)).toEqual({
      used: usedPart,
      cleanable: cleanPart,
    });
  });
});
