import { describe, expect, it } from 'vitest';
import { isReviewOnly, safeCleanable } from './reviewOnly';

const item = (path: string, safety = 'safe', size_bytes = 10) => ({ path, safety, size_bytes });

describe('review-only rule', () => {
  it.each([
    [item('/h/Downloads'), true],
    [item('/h/.Trash'), true],
    [item('/h/Library/Logs', 'confirm'), true],
    [item('/h/Library/Developer/CoreSimulator', 'confirm'), true],
    [item('/h/Library/Caches/x', 'danger'), true],
    [item('/h/Library/Caches/pip', 'safe', 0), true],
    [item('/h/Library/Caches/pip'), false],
    [item('/h/Downloads/setup.dmg'), false],
    [item('/h/MyLogs'), false],
    [item('/h/Library/Caches/Google/Chrome', 'confirm'), false],
  ])('%o -> %s', (it_, expected) => {
    expect(isReviewOnly(it_)).toBe(expected);
  });

  it('offers only safe items that are not review-only', () => {
    const items = [item('/a'), item('/b', 'confirm'), item('/c/Logs'), item('/d', 'safe', 0)];
    expect(safeCleanable(items).map((i) => i.path)).toEqual(['/a']);
  });
});
