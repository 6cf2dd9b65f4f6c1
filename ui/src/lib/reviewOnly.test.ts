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
    // A Linux home: its Trash, logs and crash reports, and a download folder of any name.
    [item('/h/.local/share/Trash/files', 'confirm'), true],
    [item('/h/.local/share/xorg', 'confirm'), true],
    [item('/h/.local/share/drkonqi', 'confirm'), true],
    [{ ...item('/h/ダウンロード', 'confirm'), category: 'ダウンロード' }, true],
    [{ ...item('/h/Téléchargements', 'confirm'), category: 'Downloads' }, true],
    [{ ...item('/h/.cache/some-tool', 'confirm'), category: 'Other caches' }, false],
  ])('%o -> %s', (it_, expected) => {
    expect(isReviewOnly(it_)).toBe(expected);
  });

  it('offers only safe items that are not review-only', () => {
    const items = [item('/a'), item('/b', 'confirm'), item('/c/Logs'), item('/d', 'safe', 0)];
    expect(safeCleanable(items).map((i) => i.path)).toEqual(['/a']);
  });
});
