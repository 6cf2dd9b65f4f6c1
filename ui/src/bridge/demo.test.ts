import { afterEach, describe, expect, it, vi } from 'vitest';
import { sampleData } from '../features/demo/sampleData';
import { isReviewOnly } from '../lib/reviewOnly';
import { demoTransport } from './demo';

afterEach(() => vi.useRealTimers());

describe('demo transport', () => {
  const sample = sampleData('xdg', Date.UTC(2026, 0, 1));

  /** Calls `name`; with `delay`, checks that no answer comes a millisecond before it. */
  async function call(name: string, args: Record<string, unknown> = {}, delay?: number) {
    vi.useFakeTimers();
    const transport = demoTransport(sample);
    let settled = false;
    const answer = transport.invoke(name, args);
    answer.then(
      () => (settled = true),
      () => (settled = true),
    );
    if (delay !== undefined) {
      await vi.advanceTimersByTimeAsync(delay - 1);
      expect(settled, `${name} before ${delay} ms`).toBe(false);
      await vi.advanceTimersByTimeAsync(1);
    } else {
      await vi.advanceTimersByTimeAsync(5000);
    }
    return answer;
  }

  it.each([
    ['get_disk_info', 200],
    ['get_storage_breakdown', 300],
    ['scan_caches', 1500],
    ['scan_orphaned_data', 2000],
    ['scan_app_usage', 1200],
    ['list_subdirs', 300],
    ['trash_app', 300],
    ['scan_space', 1500],
    ['scan_projects', 1500],
  ])('answers %s after %i ms', async (name, delay) => {
    await expect(call(name, {}, delay)).resolves.toBeDefined();
  });

  it('has the sample disk, a scan of seven items in five groups with two review-only ones', async () => {
    expect(await call('get_disk_info')).toEqual({
      total_bytes: 245_107_195_904,
      free_bytes: 11_811_160_064,
      used_bytes: 233_296_035_840,
    });
    expect(sample.scan).toHaveLength(7);
    expect(new Set(sample.scan.map((i) => i.category)).size).toBe(5);
    expect(sample.scan.filter((i) => i.safety === 'safe')).toHaveLength(5);
    expect(sample.scan.filter((i) => isReviewOnly(i)).map((i) => i.safety)).toEqual(['confirm', 'confirm']);
    expect(sample.scan.every((i) => i.path.startsWith('/home/sample/'))).toBe(true);
    expect(sampleData('macos').scan.every((i) => i.path.startsWith('/Users/sample/'))).toBe(true);
  });

  it('maps a sample home of the layout, its parts adding up to its size and its large files inside it', async () => {
    const map = (await call('scan_space')) as typeof sample.space;
    expect(map.tree.path).toBe('/home/sample');
    expect(map.tree.children?.reduce((sum, c) => sum + c.size_bytes, 0)).toBe(map.size_bytes);
    expect(map.largest_files.every((f) => f.path.startsWith('/home/sample/'))).toBe(true);
    expect(sampleData('macos').space.tree.path).toBe('/Users/sample');
  });

  it('moves nothing: every path succeeds with its sample size, or 100 MB for an unknown one', async () => {
    const known = sample.scan[0]!;
    expect(await call('delete_items', { paths: [known.path, '/elsewhere'] }, 800)).toEqual([
      { path: known.path, success: true, freed_bytes: known.size_bytes, error: null },
      { path: '/elsewhere', success: true, freed_bytes: 100_000_000, error: null },
    ]);
  });

  it('finds the leftovers whose key the query names, else the first', async () => {
    expect(await call('scan_app_remnants', { query: 'Slack の残骸' })).toMatchObject({ app_name: 'Slack' });
    expect(await call('scan_app_remnants', { query: 'Photoshop' })).toMatchObject({ app_name: 'Zoom' });
  });

  it.each([
    ['en', 'Thanks!', "You're welcome! Call me anytime 👻"],
    ['ja', '詳しく教えて', 'キャッシュはアプリがまた作れる一時データやけん、消しても大丈夫なんよ。'],
    ['ko', '자세히 알려 줘', '캐시는 앱이 다시 만들 수 있는 임시 데이터라서 지워도 괜찮아.'],
    ['fr', 'ありがとう', 'どういたしまして！またいつでも呼んでね 👻'],
    ['en', 'what is a cache?', 'Got it! Anything else on your mind?'],
  ])('answers ask_llm in %s to "%s" from the last user turn', async (lang, text, reply) => {
    const history = [
      { role: 'user', text },
      { role: 'model', text: 'thanks' },
    ];
    expect(await call('ask_llm', { lang, history, tone: 'casual' }, 1000)).toBe(reply);
  });

  it('rejects a command it does not know', async () => {
    await expect(call('get_auth_state')).rejects.toThrow('Demo does not support command: get_auth_state');
  });
});
