import { setNativeTransport, type EventHandler, type Transport } from '../bridge';
import { BridgeError } from '../bridge/transport';

type Handler = (args: Record<string, unknown>) => unknown;

/**
 * A scripted native side: each command answers from a handler; a thrown string becomes a rejection. Events reach
 * the page's subscribers through `emit`.
 */
export function fakeBridge(handlers: Record<string, Handler>, options: { reachesAccount?: boolean } = {}) {
  const calls: { name: string; args: Record<string, unknown> }[] = [];
  const subscribers = new Map<string, Set<EventHandler>>();
  const transport: Transport = {
    kind: 'browser',
    reachesAccount: options.reachesAccount ?? true,
    async invoke(name, args) {
      calls.push({ name, args });
      const handler = handlers[name];
      if (!handler) throw new BridgeError(`unknown command: ${name}`);
      try {
        return await handler(args);
      } catch (error) {
        throw new BridgeError(typeof error === 'string' ? error : (error as Error).message);
      }
    },
    async listen(event, handler) {
      const set = subscribers.get(event) ?? new Set<EventHandler>();
      subscribers.set(event, set);
      set.add(handler);
      return () => set.delete(handler);
    },
  };
  setNativeTransport(transport);
  return {
    calls,
    called: (name: string) => calls.filter((c) => c.name === name),
    emit: (event: string, payload: unknown) => subscribers.get(event)?.forEach((handler) => handler(payload)),
    subscribed: (event: string) => subscribers.get(event)?.size ?? 0,
  };
}
