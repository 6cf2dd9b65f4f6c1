import type { DiskInfo, HistorySample } from '../types';
import { STORAGE_HISTORY_MAX } from './constants';
import { utcDay } from './format';

/** One sample per UTC day; returns null when today already has one. */
export function appendHistorySample(history: HistorySample[], info: DiskInfo, now: Date): HistorySample[] | null {
  const date = utcDay(now);
  if (history.length > 0 && history[history.length - 1]?.date === date) return null;
  const next = [...history, { date, free: info.free_bytes, total: info.total_bytes }];
  return next.slice(-STORAGE_HISTORY_MAX);
}

export function parseHistory(raw: string | null): HistorySample[] {
  if (!raw) return [];
  try {
    const value: unknown = JSON.parse(raw);
    if (!Array.isArray(value)) return [];
    return value.filter(
      (s): s is HistorySample =>
        typeof s === 'object' && s !== null && typeof s.date === 'string' && typeof s.free === 'number' &&
        typeof s.total === 'number',
    );
  } catch {
    return [];
  }
}
