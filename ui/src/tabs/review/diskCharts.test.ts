import { describe, expect, it } from 'vitest';
import type { HistorySample, StorageBreakdown } from '../../types';
import { chartPoints, FREE_COLOR, ringArcs, shortDate } from './diskCharts';

const labels = { used: 'Used', free: 'Free' };
const disk = (free: number, categories: [string, number][]): StorageBreakdown => ({
  total_bytes: 100,
  free_bytes: free,
  categories: categories.map(([name, size_bytes]) => ({ name, size_bytes, color: '#7652df' })),
});

describe('disk ring', () => {
  it.each([
    ['used and free', disk(40, [['used', 60]]), [['Used', 60, 0], ['Free', 40, 60]]],
    ['categories in order', disk(50, [['Apps', 25], ['Photos', 25]]), [['Apps', 25, 0], ['Photos', 25, 25], ['Free', 50, 50]]],
    ['a full disk', disk(0, [['used', 100]]), [['Used', 100, 0]]],
    ['an empty category', disk(70, [['Mail', 0], ['used', 30]]), [['Used', 30, 0], ['Free', 70, 30]]],
  ] as const)('draws %s as arcs of their share, clockwise from the top', (_, breakdown, expected) => {
    const arcs = ringArcs(breakdown, labels, 100);
    expect(arcs.map((a) => [a.label, a.length, a.start])).toEqual(expected);
    expect(arcs.at(-1)?.color).toBe(breakdown.free_bytes > 0 ? FREE_COLOR : '#7652df');
  });

  it('draws nothing for a disk of unknown size', () => {
    expect(ringArcs({ total_bytes: 0, free_bytes: 0, categories: [] }, labels)).toEqual([]);
  });
});

describe('history chart', () => {
  const day = (n: number, free: number): HistorySample => ({
    date: `2025-03-${String(n).padStart(2, '0')}`,
    free,
    total: 1000,
  });
  const xy = (history: HistorySample[]) => chartPoints(history).map((p) => [p.x, p.y]);

  it.each([
    ['two days', [day(1, 100), day(2, 200)], [[10, 70], [270, 15]]],
    ['a flat history', [day(1, 50), day(2, 50), day(3, 50)], [[10, 70], [140, 70], [270, 70]]],
    ['a dip', [day(1, 300), day(2, 100), day(3, 200)], [[10, 15], [140, 70], [270, 42.5]]],
  ] as const)('places %s by the formula', (_, history, expected) => {
    expect(xy([...history])).toEqual(expected);
  });

  it('shows the last 14 days only', () => {
    const history = Array.from({ length: 20 }, (_, i) => day(i + 1, i));
    const points = chartPoints(history);
    expect(points).toHaveLength(14);
    expect(points[0]?.sample.date).toBe('2025-03-07');
    expect(points[0]).toMatchObject({ x: 10, y: 70 });
    expect(points[13]).toMatchObject({ x: 270, y: 15 });
  });

  it('prints dates without the year', () => {
    expect(shortDate('2025-03-07')).toBe('03-07');
  });
});
