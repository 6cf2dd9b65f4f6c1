import { setNativeTransport, type Transport } from '../bridge';
import { BridgeError } from '../bridge/transport';

type Handler = (args: Record<string, unknown>) => unknown;

/** A scripted native side: each command answers from a handler; a thrown string becomes a rejection. */
export function fakeBridge(handlers: Record<string, Handler>) {
  const calls: { name: string; args: Record<string, unknown> }[] = [];
  const transport: Transport = {
    kind: 'browser',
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
    listen: async () => () => {},
  };
  setNativeTransport(transport);
  return {
    calls,
    called: (name: string) => calls.filter((c) => c.name === name),
  };
}
