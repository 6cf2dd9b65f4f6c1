export type Unlisten = () => void;
export type EventHandler = (payload: unknown) => void;

/** One way of reaching the native dispatcher. Rejections carry the native error string as an Error message. */
export interface Transport {
  /** For diagnostics and the selection test only: behaviour follows the capabilities below, never the kind. */
  readonly kind: 'desktop' | 'browser' | 'demo' | 'none';
  /** The native account (its sign-in state and sign-in events) is behind this transport. */
  readonly reachesAccount: boolean;
  invoke(name: string, args: Record<string, unknown>): Promise<unknown>;
  listen(event: string, handler: EventHandler): Promise<Unlisten>;
}

export class BridgeError extends Error {
  constructor(message: string) {
    super(message);
    this.name = 'BridgeError';
  }
}

/** The user-facing text of a rejection: the string itself, or an Error's message. */
export function errorText(error: unknown): string {
  if (typeof error === 'string') return error;
  if (error instanceof Error) return error.message;
  return '';
}
