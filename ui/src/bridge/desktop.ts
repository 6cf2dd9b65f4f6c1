import { BridgeError, errorText, type EventHandler, type Transport, type Unlisten } from './transport';

/** What the desktop shell injects before the page's script runs. */
export interface InjectedBridge {
  invoke(name: string, args: Record<string, unknown>): Promise<unknown>;
  listen(event: string, handler: EventHandler): unknown;
  unlisten(id: unknown): void;
}

export function desktopTransport(bridge: InjectedBridge): Transport {
  return {
    kind: 'desktop',
    reachesAccount: true,
    async invoke(name, args) {
      try {
        return await bridge.invoke(name, args);
      } catch (error) {
        throw new BridgeError(errorText(error));
      }
    },
    async listen(event, handler): Promise<Unlisten> {
      const id = await bridge.listen(event, handler);
      return () => bridge.unlisten(id);
    },
  };
}
