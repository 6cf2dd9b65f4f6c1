import { CHART_DATA_POINTS } from '../../lib/constants';
import type { HistorySample, StorageBreakdown } from '../../types';

export const RING_SIZE = 160;
export const RING_STROKE = 24;
export const RING_RADIUS = (RING_SIZE - RING_STROKE) / 2;
export const RING_CIRCUMFERENCE = 2 * Math.PI * RING_RADIUS;
export const FREE_COLOR = '#ddd7ea';

export interface RingArc {
  label: string;
  color: string;
  bytes: number;
  /** Length along the circle and where it starts, measured clockwise from the top. */
  length: number;
  start: number;
}

/**
 * One arc per category and a last one for free space, each as long as its share of the disk; arcs of no bytes
 * are left out. Empty when the disk size is unknown.
 */
export function ringArcs(
  breakdown: StorageBreakdown,
  labels: { used: string; free: string },
  circumference = RING_CIRCUMFERENCE,
): RingArc[] {
  if (!(breakdown.total_bytes > 0)) return [];
  const parts = [
    ...breakdown.categories.map((c) => ({
      label: c.name === 'used' ? labels.used : c.name,
      color: c.color,
      bytes: c.size_bytes,
    })),
    { label: labels.free, color: FREE_COLOR, bytes: breakdown.free_bytes },
  ];
  const arcs: RingArc[] = [];
  let start = 0;
  for (const part of parts) {
    if (!(part.bytes > 0)) continue;
    const length = (part.bytes / breakdown.total_bytes) * circumference;
    arcs.push({ ...part, length, start });
    start += length;
  }
  return arcs;
}

export const CHART_WIDTH = 280;
export const CHART_HEIGHT = 80;

export interface ChartPoint {
  x: number;
  y: number;
  sample: HistorySample;
}

/**
 * The last samples of the free-space history over a 280 × 80 area: x evenly from 10 to 270, the most free space
 * at y 15 and the least at y 70 (a flat history lies on 70).
 */
export function chartPoints(history: HistorySample[]): ChartPoint[] {
  const samples = history.slice(-CHART_DATA_POINTS);
  if (samples.length === 0) return [];
  const frees = samples.map((s) => s.free);
  const min = Math.min(...frees);
  const max = Math.max(...frees);
  const span = max - min || 1;
  const step = samples.length > 1 ? 260 / (samples.length - 1) : 0;
  return samples.map((sample, i) => ({
    x: 10 + i * step,
    y: 70 - ((sample.free - min) / span) * 55,
    sample,
  }));
}

/** A date of the history without its year ("2025-03-01" reads "03-01"). */
export function shortDate(date: string): string {
  return date.slice(5);
}
