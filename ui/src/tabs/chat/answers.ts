// The mascot's own answers to two questions the page can answer truthfully from what it measures: what takes the
// most room in the home folder, and why the computer may be slow.
import type { MessageKey, Params } from '../../i18n';
import { LOW_FREE_PERCENT, TOP_PLACES_SHOWN } from '../../lib/constants';
import { formatSize } from '../../lib/format';
import { homeRelative } from '../../lib/pathLabel';
import { totalSize } from '../../lib/sizes';
import type { DiskInfo, ScanResult, SubDirInfo } from '../../types';

/** One bubble of an answer: its text as a catalogue key with its values, and the quick replies under it. */
export interface Said {
  key: MessageKey;
  params?: Params;
  replies?: string[];
}

/** What was measured for a space question; null where the measurement failed. */
export interface SpaceFound {
  largest: SubDirInfo[] | null;
  caches: ScanResult[] | null;
}

/**
 * The largest entries of the home folder, each as `~/name: size`, then what the cache scan found. The list is its
 * own bubble; the cleanup is offered only when there is something to clean.
 */
export function spaceAnswer(found: SpaceFound, home: string | null): Said[] {
  const said: Said[] = [];
  const places = (found.largest ?? []).slice(0, TOP_PLACES_SHOWN);
  if (places.length > 0) {
    const list = places.map((entry) => `・${homeRelative(entry.path, home)}: ${formatSize(entry.size_bytes)}`).join('\n');
    said.push({ key: 'chat.spaceResult', params: { list } });
  } else {
    said.push({ key: found.largest === null ? 'chat.spaceListFailed' : 'chat.spaceListEmpty' });
  }
  const caches = found.caches;
  if (caches === null) return said;
  const cleanable = totalSize(caches);
  said.push(
    cleanable > 0
      ? { key: 'chat.spaceCaches', params: { size: formatSize(cleanable), count: caches.length }, replies: ['qr.clean', 'qr.chat'] }
      : { key: 'chat.spaceNoCaches', replies: ['qr.chat'] },
  );
  return said;
}

/**
 * The honest answer to "why is it slow": cleaning rarely speeds a computer up, what to check instead, and, when
 * the disk's totals are known, whether its free space could matter (only below LOW_FREE_PERCENT).
 */
export function slowAnswer(disk: DiskInfo | null): Said[] {
  if (!disk || disk.total_bytes === 0) return [{ key: 'chat.slowAnswer', replies: ['qr.chat'] }];
  const percent = Math.round((disk.free_bytes / disk.total_bytes) * 100);
  const params = { free: formatSize(disk.free_bytes), percent };
  return [
    { key: 'chat.slowAnswer' },
    disk.free_bytes / disk.total_bytes < LOW_FREE_PERCENT / 100
      ? { key: 'chat.slowDiskLow', params, replies: ['qr.clean', 'qr.chat'] }
      : { key: 'chat.slowDiskFine', params, replies: ['qr.space', 'qr.chat'] },
  ];
}
