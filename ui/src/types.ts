// Records exchanged with the native side; keys as the native JSON writes them.

export type Safety = 'safe' | 'confirm' | 'danger';

export interface ScanResult {
  category: string;
  path: string;
  size_bytes: number;
  description: string;
  safety: Safety | string;
}

export interface SubDirInfo {
  name: string;
  path: string;
  size_bytes: number;
  is_dir: boolean;
}

export interface DeleteResult {
  path: string;
  success: boolean;
  freed_bytes: number;
  error: string | null;
}

export interface DiskInfo {
  total_bytes: number;
  free_bytes: number;
  used_bytes: number;
}

export interface StorageCategory {
  name: string;
  size_bytes: number;
  color: string;
}

export interface StorageBreakdown {
  total_bytes: number;
  free_bytes: number;
  categories: StorageCategory[];
}

export interface DeletionLogEntry {
  timestamp: string;
  path: string;
  category: string;
  size_bytes: number;
  success: boolean;
}

/** Whether the Trash still holds an item that came from `path` (trash_status). */
export interface TrashStatus {
  path: string;
  in_trash: boolean;
}

/** One path of restore_items. */
export interface RestoreResult {
  path: string;
  success: boolean;
  error: string | null;
}

/** One put-back as the restore log keeps it (get_restore_log), beside the deletion log's entries. */
export interface RestoreLogEntry {
  timestamp: string;
  path: string;
  success: boolean;
  error: string | null;
}

export interface AppUsageInfo {
  name: string;
  path: string;
  size_bytes: number;
  last_used: string | null;
  days_unused: number | null;
  bundle_id: string | null;
  description: string | null;
  safety: string;
  /** On a Linux home: how it was installed ("package", "flatpak", "snap", "appimage", "desktop-entry"). */
  kind?: string;
  /** On a Linux home: where the last use came from; "access-time" is only an estimate. */
  last_used_source?: string | null;
  /** On a Linux home: the command that removes what the Trash cannot take (a package, a Flatpak, a snap). */
  remove_command?: string | null;
}

export interface AppRemnant {
  location: string;
  path: string;
  size_bytes: number;
  needs_sudo: boolean;
  description: string;
}

export interface AppScanResult {
  app_name: string;
  bundle_id: string | null;
  remnants: AppRemnant[];
  total_size: number;
  sudo_commands: string[];
}

/** Which home layout the native side reads its places from (`get_platform_info`). */
export type HomeLayout = 'macos' | 'xdg';

export interface PlatformInfo {
  home_layout: HomeLayout;
  /** The home folder's path; older native builds leave it out. */
  home?: string;
}

export interface OrphanedApp {
  app_name: string;
  paths: string[];
  total_size: number;
}

export interface AuthState {
  is_authenticated: boolean;
  user_id: string | null;
  email: string | null;
  display_name: string | null;
}

export interface UpdateInfo {
  version: string;
  currentVersion?: string;
  date?: string | null;
  body?: string | null;
}

export interface HistorySample {
  date: string;
  free: number;
  total: number;
}

export interface LastQuickClean {
  date: string;
  count: number;
  freed: number;
  /** How many of them were put back from the Trash since. */
  putBack?: number;
}

/** A build or dependency folder of a project (scan_projects); `last_change` in seconds since the epoch. */
export interface ProjectArtifact {
  project: string;
  kind: string;
  path: string;
  size_bytes: number;
  last_change: number | null;
  description: string;
  safety: Safety | string;
}

/** A toolchain or download folder nothing in use names (scan_toolchains): what it is and why it looks unused. */
export interface UnusedToolchain {
  kind: string;
  name: string;
  path: string;
  size_bytes: number;
  description: string;
  reason: string;
  reason_text: string;
  safety: string;
}

/** Space outside the home folder the program never moves, with the command that frees it (scan_system_space). */
export interface SystemSpaceItem {
  kind: string;
  path: string;
  size_bytes: number;
  command: string;
  description: string;
}

/**
 * One entry of the home folder's map. A folder above the depth limit lists its children, largest first; one at
 * the limit has none yet. "other" stands for `count` small entries merged into one.
 */
export interface SpaceNode {
  name: string;
  path: string;
  kind: 'folder' | 'file' | 'other';
  size_bytes: number;
  children?: SpaceNode[];
  count?: number;
}

/** A large file of the mapped folder; times in seconds since the epoch. */
export interface LargeFile {
  path: string;
  size_bytes: number;
  accessed: number;
  modified: number;
}

/** What scan_space measured below one folder. */
export interface SpaceScan {
  path: string;
  depth: number;
  size_bytes: number;
  tree: SpaceNode;
  largest_files: LargeFile[];
  /** Items that could not be read and are left out. */
  unreadable: number;
}
