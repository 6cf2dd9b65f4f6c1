// The only module that reaches native code. The transport is picked once, here.
import type { UpdateInfo } from '../types';
import { browserTransport } from './browser';
import { desktopTransport, type InjectedBridge } from './desktop';
import { BridgeError, type EventHandler, type Transport, type Unlisten } from './transport';

export { BridgeError, errorText } from './transport';
export type { Transport, Unlisten, EventHandler } from './transport';

declare global {
  interface Window {
    __POCAVEL__?: InjectedBridge;
  }
}

const unavailable: Transport = {
  kind: 'none',
  invoke: (name) => Promise.reject(new BridgeError(`No native bridge for command: ${name}`)),
  listen: () => Promise.reject(new BridgeError('No native bridge for events')),
};

export function pickTransport(win: Pick<Window, '__POCAVEL__' | 'location'>): Transport {
  if (win.__POCAVEL__) return desktopTransport(win.__POCAVEL__);
  const token = new URLSearchParams(win.location.search).get('token');
  if (token) return browserTransport(token);
  return unavailable;
}

let nativeTransport: Transport | null = null;
// Demo mode answers from sample data; while it is set, page commands never reach native code.
let demoTransport: Transport | null = null;

function native(): Transport {
  nativeTransport ??= pickTransport(window);
  return nativeTransport;
}

/** Replaces the native transport (tests and tools). */
export function setNativeTransport(transport: Transport | null): void {
  nativeTransport = transport;
}

export function setDemoTransport(transport: Transport | null): void {
  demoTransport = transport;
}

export function transportKind(): Transport['kind'] {
  return (demoTransport ?? native()).kind;
}

export function invoke<T = unknown>(name: string, args: Record<string, unknown> = {}): Promise<T> {
  return (demoTransport ?? native()).invoke(name, args) as Promise<T>;
}

/** Always native, also in demo mode (the capture toolbar and shell operations). */
export function invokeNative<T = unknown>(name: string, args: Record<string, unknown> = {}): Promise<T> {
  return native().invoke(name, args) as Promise<T>;
}

export function listen(event: string, handler: EventHandler): Promise<Unlisten> {
  return native().listen(event, handler);
}

export interface UpdateProgress {
  event: 'Started' | 'Progress' | 'Finished';
  data?: { contentLength?: number | null; chunkLength?: number } | null;
}

/** Shell operations that are not commands travel under reserved names. */
export const shell = {
  version: () => invokeNative<string>('shell:version'),
  checkUpdate: () => invokeNative<UpdateInfo | null>('shell:update_check'),
  async installUpdate(onProgress: (progress: UpdateProgress) => void): Promise<void> {
    const stop = await listen('update-progress', (payload) => onProgress(payload as UpdateProgress));
    try {
      await invokeNative('shell:update_install');
    } finally {
      stop();
    }
  },
  restart: () => invokeNative<void>('shell:restart'),
};
