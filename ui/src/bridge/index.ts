// The only module that reaches native code, and the one place where the transport is chosen: the rest of the page
// asks for capabilities (`accountReachable`) and never looks at which transport answers.
import type { UpdateInfo } from '../types';
import { browserTransport } from './browser';
import { SHELL_COMMANDS, type PageCommand, type ShellCommand } from './commands';
import { desktopTransport, type InjectedBridge } from './desktop';
import { BridgeError, type EventHandler, type Transport, type Unlisten } from './transport';

export { BridgeError, errorText } from './transport';
export type { Transport, Unlisten, EventHandler } from './transport';
export type { PageCommand, ShellCommand } from './commands';

declare global {
  interface Window {
    __POCAVEL__?: InjectedBridge;
  }
}

/** What the page's globals may hold: the desktop shell injects its bridge before the page's script runs. */
export interface TransportGlobals {
  __POCAVEL__?: InjectedBridge | undefined;
}

const unavailable: Transport = {
  kind: 'none',
  reachesAccount: false,
  invoke: (name) => Promise.reject(new BridgeError(`No native bridge for command: ${name}`)),
  listen: () => Promise.reject(new BridgeError('No native bridge for events')),
};

/**
 * The native transport for this page: the injected desktop bridge, else browser mode when the URL carries the
 * per-launch token, else one that rejects every call.
 */
export function selectTransport(location: Pick<Location, 'search'>, globals: TransportGlobals): Transport {
  if (globals.__POCAVEL__) return desktopTransport(globals.__POCAVEL__);
  const token = new URLSearchParams(location.search).get('token');
  if (token) return browserTransport(token);
  return unavailable;
}

let nativeTransport: Transport | null = null;
let demoTransport: Transport | null = null;

function native(): Transport {
  nativeTransport ??= selectTransport(window.location, window);
  return nativeTransport;
}

/** Page commands go to the demo transport while one is set. */
function active(): Transport {
  return demoTransport ?? native();
}

/** Replaces the native transport (tests and tools); null selects it again on next use. */
export function setNativeTransport(transport: Transport | null): void {
  nativeTransport = transport;
}

/**
 * The demo mode's hook: while a demo transport is set, page commands are answered by it (sample data) and never
 * reach native code, and `accountReachable` follows it; shell operations and event subscriptions stay native,
 * so the version, updates and the capture tools keep working. null returns to the native transport.
 */
export function setDemoTransport(transport: Transport | null): void {
  demoTransport = transport;
}

/** Whether sign-in state can be read and sign-in events arrive. */
export function accountReachable(): boolean {
  return active().reachesAccount;
}

export function invoke<T = unknown>(name: PageCommand, args: Record<string, unknown> = {}): Promise<T> {
  return active().invoke(name, args) as Promise<T>;
}

/** Always native, also in demo mode (shell operations, the platform query and the capture tools). */
export function invokeNative<T = unknown>(name: PageCommand | ShellCommand, args: Record<string, unknown> = {}): Promise<T> {
  return native().invoke(name, args) as Promise<T>;
}

export function listen(event: string, handler: EventHandler): Promise<Unlisten> {
  return native().listen(event, handler);
}

export interface UpdateProgress {
  event: 'Started' | 'Progress' | 'Finished';
  data?: { contentLength?: number | null; chunkLength?: number } | null;
}

/** Shell operations: always native, also in demo mode. */
export const shell = {
  version: () => invokeNative<string>(SHELL_COMMANDS.version),
  checkUpdate: () => invokeNative<UpdateInfo | null>(SHELL_COMMANDS.updateCheck),
  async installUpdate(onProgress: (progress: UpdateProgress) => void): Promise<void> {
    const stop = await listen('update-progress', (payload) => onProgress(payload as UpdateProgress));
    try {
      await invokeNative(SHELL_COMMANDS.updateInstall);
    } finally {
      stop();
    }
  },
  restart: () => invokeNative<void>(SHELL_COMMANDS.restart),
};
