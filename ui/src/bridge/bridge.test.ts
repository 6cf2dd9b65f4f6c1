import { describe, expect, it, vi } from 'vitest';
import { browserTransport } from './browser';
import { pickTransport } from './index';

const location = (search: string) => ({ search }) as Location;

describe('transport choice', () => {
  it.each([
    [{ __POCAVEL__: { invoke: vi.fn(), listen: vi.fn(), unlisten: vi.fn() }, location: location('?token=t') }, 'desktop'],
    [{ location: location('?token=abc') }, 'browser'],
    [{ location: location('') }, 'none'],
  ])('%# picks %s', (win, kind) => {
    expect(pickTransport(win as unknown as Window).kind).toBe(kind);
  });

  it('rejects every call when no bridge exists', async () => {
    await expect(pickTransport({ location: location('') } as Window).invoke('get_disk_info', {})).rejects.toThrow(
      'get_disk_info',
    );
  });
});

describe('browser mode', () => {
  const respond = (body: unknown, status = 200) =>
    vi.fn(async () => new Response(JSON.stringify(body), { status, headers: { 'Content-Type': 'application/json' } }));

  it('posts the command with the token and resolves the ok value', async () => {
    const fetchImpl = respond({ ok: [1, 2] });
    const transport = browserTransport('tok', fetchImpl);
    await expect(transport.invoke('scan_caches', { lang: 'en' })).resolves.toEqual([1, 2]);
    expect(fetchImpl).toHaveBeenCalledWith('/api/call', {
      method: 'POST',
      headers: { 'Content-Type': 'application/json', 'X-Pocavel-Token': 'tok' },
      body: JSON.stringify({ cmd: 'scan_caches', args: { lang: 'en' } }),
    });
  });

  it.each([
    [{ err: 'パスが見つからんばい' }, 200, 'パスが見つからんばい'],
    [{}, 403, 'API request failed: HTTP 403'],
  ])('rejects with the native error text (%o, %d)', async (body, status, message) => {
    await expect(browserTransport('t', respond(body, status)).invoke('x', {})).rejects.toThrow(message);
  });

  it('delivers server-sent events with parsed payloads and stops on unlisten', async () => {
    const listeners = new Map<string, EventListener>();
    class FakeSource {
      static url = '';
      constructor(url: string) {
        FakeSource.url = url;
      }
      addEventListener(name: string, fn: EventListener) {
        listeners.set(name, fn);
      }
      removeEventListener(name: string) {
        listeners.delete(name);
      }
    }
    const transport = browserTransport('a b', respond({}), FakeSource as unknown as typeof EventSource);
    const seen: unknown[] = [];
    const stop = await transport.listen('auth-error', (p) => seen.push(p));
    listeners.get('auth-error')?.({ data: '"denied"' } as unknown as Event);
    expect(seen).toEqual(['denied']);
    expect(FakeSource.url).toBe('/api/events?token=a%20b');
    stop();
    expect(listeners.size).toBe(0);
  });
});
