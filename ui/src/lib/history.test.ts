import { describe, expect, it } from 'vitest';
import { appendHistorySample, parseHistory } from './history';

const disk = (free: number) => ({ total_bytes: 1000, free_bytes: free, used_bytes: 1000 - free });

describe('storage history', () => {
  it('adds one sample per UTC day', () => {
    const morning = new Date('2025-03-01T01:00:00Z');
    const evening = new Date('2025-03-01T23:59:00Z');
    const first = appendHistorySample([], disk(400), morning);
    expect(first).toEqual([{ date: '2025-03-01', free: 400, total: 1000 }]);
    expect(appendHistorySample(first ?? [], disk(300), evening)).toBeNull();
  });

  it('keeps the newest 30 samples when the 31st day arrives', () => {
    let history: ReturnType<typeof parseHistory> = [];
    for (let day = 0; day < 31; day++) {
      history = appendHistorySample(history, disk(day), new Date(Date.UTC(2025, 0, 1 + day))) ?? history;
    }
    expect(history).toHaveLength(30);
    expect(history[0]?.date).toBe('2025-01-02');
    expect(history[29]?.date).toBe('2025-01-31');
  });

  it.each(['not json', '{"date":1}', 'null', '[{"date":"2025-01-01"}]'])('reads %s as empty', (raw) => {
    expect(parseHistory(raw)).toEqual([]);
  });
});
