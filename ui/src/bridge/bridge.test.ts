import { afterEach, describe, expect, it, vi } from 'vitest';
import { browserTransport } from './browser';
import { accountReachable, invoke, selectTransport, setDemoTransport, setNativeTransport, shell, type Transport } from './index';

const location = (search: string) => ({ search }) as Location;

describe('transport choice', () => {
  it.each([
    [{ __POCAVEL__: { invoke: vi.fn(), listen: vi.fn(), unlisten: vi.fn() }, location: location('?token=t') }, 'desktop'],
    [{ location: location('?token=abc') }, 'browser'],
    [{ location: location('') }, 'none'],
  ])('%# picks %s', (win, kind) => {
    expect(selectTransport(win.location, win as Window).kind).toBe(kind);
  });

  it('rejects every call when no bridge exists', async () => {
    await expect(selectTransport(location(''), {}).invoke('get_disk_info', {})).rejects.toThrow(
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

describe('demo hook', () => {
  const recording = (kind: Transport['kind'], reachesAccount: boolean) => {
    const names: string[] = [];
    const transport: Transport = {
      kind,
      reachesAccount,
      invoke: async (name) => {
        names.push(name);
        return kind;
      },
      listen: async () => () => {},
    };
    return { transport, names };
  };

  afterEach(() => {
    setDemoTransport(null);
    setNativeTransport(null);
  });

  it('answers page commands from the demo transport while shell operations stay native', async () => {
    const native = recording('browser', true);
    const demo = recording('demo', false);
    setNativeTransport(native.transport);
    expect(accountReachable()).toBe(true);
    setDemoTransport(demo.transport);
    await expect(invoke('get_disk_info')).resolves.toBe('demo');
    await expect(shell.version()).resolves.toBe('browser');
    expect(accountReachable()).toBe(false);
    expect(demo.names).toEqual(['get_disk_info']);
    expect(native.names).toEqual(['shell:version']);
    setDemoTransport(null);
    await invoke('get_disk_info');
    expect(native.names).toEqual(['shell:version', 'get_disk_info']);
  });

  it('reaches no account without a native bridge', () => {
    expect(selectTransport(location(''), {}).reachesAccount).toBe(false);
    expect(selectTransport(location('?token=t'), {}).reachesAccount).toBe(true);
  });
});
