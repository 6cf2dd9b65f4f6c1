import { invoke } from '../../bridge';
import { logFailure } from '../../lib/log';
import type { SliceCreator } from '../../store/types';
import type { SpaceScan, SystemSpaceItem } from '../../types';
import { cancelWalk, followWalk, IDLE_WALK, isCancelled, type WalkState } from './longScan';
import { findNode, graft, needsMeasuring } from './spaceTree';

/** The review tab's space view: the map of the home folder, its largest files and the system's own space. */
export interface SpaceSlice {
  spaceMap: SpaceScan | null;
  /** The folder the map shows. */
  spaceFocus: string | null;
  spaceWalk: WalkState;
  /** A folder at the depth limit being measured to go into it. */
  spaceEntering: string | null;
  systemSpace: SystemSpaceItem[] | null;
  systemSpaceFailed: boolean;
  /** The map of the home folder: the one loaded, or a new measurement (the running one when a walk runs). */
  loadSpace(): Promise<SpaceScan | null>;
  rescanSpace(): Promise<SpaceScan | null>;
  cancelSpaceScan(): Promise<void>;
  /** Shows a folder of the map, measuring it first when the map stopped at its level. */
  enterSpace(path: string): Promise<void>;
  /** Shows the folder above the shown one. */
  spaceUp(): void;
  /** After a change of language: the system's items described again in the new one. */
  describeSystemSpaceAgain(): Promise<void>;
}

export const createSpaceSlice: SliceCreator<SpaceSlice> = (set, get) => {
  let running: Promise<SpaceScan | null> | null = null;
  const update = (change: Partial<WalkState>) => set({ spaceWalk: { ...get().spaceWalk, ...change } });

  /** One scan_space walk with its progress; null when it failed or was cancelled (the walk's state says which). */
  async function walk(args: Record<string, unknown>): Promise<SpaceScan | null> {
    set({ spaceWalk: { ...IDLE_WALK, running: true } });
    try {
      const scan = await followWalk('space', () => invoke<SpaceScan>('scan_space', { ...args, lang: get().lang }), update);
      set({ spaceWalk: IDLE_WALK });
      return scan;
    } catch (error) {
      const cancelled = isCancelled(error);
      if (!cancelled) logFailure('scan_space', error);
      set({ spaceWalk: { ...IDLE_WALK, outcome: cancelled ? 'cancelled' : 'failed' } });
      return null;
    }
  }

  async function loadSystemSpace() {
    if (get().systemSpace !== null) return;
    try {
      set({ systemSpace: await invoke<SystemSpaceItem[]>('scan_system_space', { lang: get().lang }), systemSpaceFailed: false });
    } catch (error) {
      logFailure('scan_system_space', error);
      set({ systemSpaceFailed: true });
    }
  }

  async function measureHome(): Promise<SpaceScan | null> {
    set({ spaceMap: null, spaceFocus: null, spaceEntering: null });
    const scan = await walk({});
    if (scan) set({ spaceMap: scan, spaceFocus: scan.tree.path });
    // Measured after the map, so that the two never compete for the disk.
    await loadSystemSpace();
    return scan;
  }

  const start = () => {
    running ??= measureHome().finally(() => {
      running = null;
    });
    return running;
  };

  return {
    spaceMap: null,
    spaceFocus: null,
    spaceWalk: IDLE_WALK,
    spaceEntering: null,
    systemSpace: null,
    systemSpaceFailed: false,

    async loadSpace() {
      if (running) return running;
      const map = get().spaceMap;
      if (map) return map;
      return start();
    },

    async rescanSpace() {
      if (running || get().spaceWalk.running) return running;
      set({ systemSpace: null, systemSpaceFailed: false });
      return start();
    },

    async cancelSpaceScan() {
      if (!get().spaceWalk.running || get().spaceWalk.cancelling) return;
      update({ cancelling: true });
      await cancelWalk('space');
    },

    async enterSpace(path) {
      const map = get().spaceMap;
      const node = map ? findNode(map.tree, path) : null;
      if (!map || !node || node.kind !== 'folder' || get().spaceWalk.running) return;
      if (!needsMeasuring(node)) {
        set({ spaceFocus: path });
        return;
      }
      set({ spaceEntering: path });
      const sub = await walk({ path, depth: map.depth });
      set({ spaceEntering: null });
      const now = get().spaceMap;
      // A new map of the home (a measure again) replaced the one this folder belonged to.
      if (!sub || now !== map) return;
      set({ spaceMap: { ...now, tree: graft(now.tree, sub.tree) }, spaceFocus: path });
    },

    async describeSystemSpaceAgain() {
      if (get().systemSpace === null) return;
      set({ systemSpace: null });
      await loadSystemSpace();
    },

    spaceUp() {
      const map = get().spaceMap;
      const focus = get().spaceFocus;
      if (!map || !focus || focus === map.tree.path) return;
      const parent = focus.slice(0, focus.lastIndexOf('/')) || '/';
      set({ spaceFocus: findNode(map.tree, parent) ? parent : map.tree.path });
    },
  };
};
