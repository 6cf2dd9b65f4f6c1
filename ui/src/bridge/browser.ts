import { BridgeError, type EventHandler, type Transport, type Unlisten } from './transport';

type FetchLike = (input: string, init: RequestInit) => Promise<Response>;
type EventSourceCtor = new (url: string) => EventSource;

/**
 * Browser mode: calls are POSTed to the loopback server with the per-launch token; events arrive as
 * server-sent events on one shared stream.
 */
export function browserTransport(
  token: string,
  fetchImpl: FetchLike = (input, init) => fetch(input, init),
  EventSourceImpl: EventSourceCtor | undefined = globalThis.EventSource,
): Transport {
  let source: EventSource | null = null;
  const stream = (): EventSource => {
    if (!EventSourceImpl) throw new BridgeError('EventSource is not available');
    source ??= new EventSourceImpl(`/api/events?token=${encodeURIComponent(token)}`);
    return source;
  };

  return {
    kind: 'browser',
    reachesAccount: true,
    async invoke(name, args) {
      let response: Response;
      try {
        response = await fetchImpl('/api/call', {
          method: 'POST',
          headers: { 'Content-Type': 'application/json', 'X-Pocavel-Token': token },
          body: JSON.stringify({ cmd: name, args }),
        });
      } catch (error) {
        throw new BridgeError(`API request failed: ${error instanceof Error ? error.message : String(error)}`);
      }
      if (!response.ok) throw new BridgeError(`API request failed: HTTP ${response.status}`);
      const body = (await response.json()) as { ok?: unknown; err?: unknown };
      if ('err' in body) throw new BridgeError(String(body.err));
      return body.ok ?? null;
    },
    async listen(event, handler: EventHandler): Promise<Unlisten> {
      const es = stream();
      const onMessage = (ev: MessageEvent<string>) => {
        let payload: unknown = ev.data;
        try {
          payload = JSON.parse(ev.data);
        } catch {
          // A payload that is not JSON is passed on as its text.
        }
        handler(payload);
      };
      es.addEventListener(event, onMessage as EventListener);
      return () => es.removeEventListener(event, onMessage as EventListener);
    },
  };
}
