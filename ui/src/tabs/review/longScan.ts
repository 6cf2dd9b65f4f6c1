// The walks a person may stop: the projects scan and the map of the home folder. Both report how far they are
// and end with the native side's "cancelled" answer when cancel_scan stops them.
import { errorText, invoke, listen, type Unlisten } from '../../bridge';
import { logFailure } from '../../lib/log';
import { measuredPercent } from './reviewSlice';

export type CancellableScan = 'projects' | 'space';

/** Where one stoppable walk stands. `percent` is null until the native side says how much is measured. */
export interface WalkState {
  running: boolean;
  /** A cancel was asked and the walk has not ended yet. */
  cancelling: boolean;
  /** Folders looked at before measuring starts (the projects walk says so). */
  walked: number;
  /** Bytes counted so far. */
  bytes: number;
  percent: number | null;
  /** How the last walk ended when it did not answer. */
  outcome: 'cancelled' | 'failed' | null;
}

export const IDLE_WALK: WalkState = { running: false, cancelling: false, walked: 0, bytes: 0, percent: null, outcome: null };

/** The native answer of a walk that cancel_scan stopped. */
export function isCancelled(error: unknown): boolean {
  return errorText(error).includes('The scan was cancelled');
}

function number(value: unknown): number | null {
  return typeof value === 'number' && Number.isFinite(value) ? value : null;
}

/**
 * Runs `work` while passing the walk's progress events for `scan` to `update`; the events stop with the answer.
 * Subscribing never holds the walk back, and a subscription that completes after the answer is dropped at once.
 */
export async function followWalk<T>(scan: CancellableScan, work: () => Promise<T>, update: (change: Partial<WalkState>) => void): Promise<T> {
  let answered = false;
  const stops: Unlisten[] = [];
  const subscribe = (event: string, handler: (payload: unknown) => void) =>
    listen(event, (payload) => {
      if (!answered) handler(payload);
    })
      .then((stop) => (answered ? stop() : stops.push(stop)))
      .catch((error: unknown) => logFailure(`${event} subscription`, error));
  void subscribe('sizing-progress', (payload) => {
    const percent = measuredPercent(payload, scan);
    const bytes = number((payload as Record<string, unknown> | null)?.bytes_counted);
    if ((payload as Record<string, unknown> | null)?.scan !== scan) return;
    // A single place measured is no figure: it jumps from 0 to the end.
    const total = number((payload as Record<string, unknown>).places_total) ?? 0;
    update({ ...(bytes !== null ? { bytes } : {}), ...(percent !== null && total > 1 ? { percent } : {}) });
  });
  void subscribe('projects-progress', (payload) => {
    const seen = number((payload as Record<string, unknown> | null)?.folders_seen);
    if (scan === 'projects' && seen !== null) update({ walked: seen });
  });
  try {
    return await work();
  } finally {
    answered = true;
    for (const stop of stops) stop();
  }
}

/** Asks the native side to stop a walk; the walk's own call then answers "cancelled". */
export async function cancelWalk(scan: CancellableScan): Promise<void> {
  try {
    await invoke<boolean>('cancel_scan', { scan });
  } catch (error) {
    logFailure('cancel_scan', error);
  }
}
