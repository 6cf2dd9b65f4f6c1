// Every native name the page calls, in one place: `invoke` and the shell operations accept only these, so a
// name the native table does not know shows up in one list (checked against the build's table in the tests).

/** Commands of the native table. */
export const PAGE_COMMANDS = [
  'get_disk_info',
  'get_platform_info',
  'get_storage_breakdown',
  'scan_caches',
  'delete_items',
  'list_subdirs',
  'scan_orphaned_data',
  'scan_app_usage',
  'scan_app_remnants',
  'scan_projects',
  'scan_toolchains',
  'scan_system_space',
  'scan_space',
  'cancel_scan',
  'trash_app',
  'open_in_finder',
  'get_platform_info',
  'get_deletion_log',
  'trash_status',
  'restore_items',
  'get_restore_log',
  'get_auto_launch',
  'set_auto_launch',
  'open_url',
  'open_system_preferences',
  // Which assistant answers (settings), and the capture tools of demo mode's toolbar.
  'get_chat_backend',
  'demo_screenshot',
  'demo_start_recording',
  'demo_stop_recording',
  'demo_open_output_folder',
  'get_auth_state',
  'get_google_auth_url',
  'cancel_sign_in',
  'logout',
  'ask_llm',
  'get_chat_backend',
] as const;

/**
 * Commands the page already calls whose native side is still being built; until then they answer "unknown
 * command" and the page shows its failure state. The test insists that each is still missing natively, so this
 * list empties itself as they arrive.
 */
export const NOT_YET_NATIVE: readonly PageCommand[] = [];

/** The shell's own operations, rows of the same native table under reserved names. */
export const SHELL_COMMANDS = {
  version: 'shell:version',
  updateCheck: 'shell:update_check',
  updateInstall: 'shell:update_install',
  restart: 'shell:restart',
} as const;

export type PageCommand = (typeof PAGE_COMMANDS)[number];
export type ShellCommand = (typeof SHELL_COMMANDS)[keyof typeof SHELL_COMMANDS];

/** The names the native build lists, one `NAME MODE [ARG ...]` line each. */
export function parseCommandList(text: string): Set<string> {
  const names = new Set<string>();
  for (const line of text.split('\n')) {
    const name = line.trim().split(/\s+/)[0];
    if (name) names.add(name);
  }
  return names;
}

/** The page's names that the native list lacks, in the page's order. */
export function missingCommands(pageNames: readonly string[], nativeList: string): string[] {
  const known = parseCommandList(nativeList);
  return pageNames.filter((name) => !known.has(name));
}
