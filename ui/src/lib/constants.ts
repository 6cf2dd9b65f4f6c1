export const SPLASH_DURATION = 1800;
export const NAME_SAVED_DURATION = 2000;
export const COMPOSITION_DEBOUNCE = 50;
export const SCAN_COMPLETE_DELAY = 300;
export const VERSION_TAP_TIMEOUT = 2000;
export const SCAN_PROGRESS_INTERVAL = 600;
/** Where a bar driven by the native sizing progress stops until the scan answers. */
export const SCAN_PROGRESS_MEASURED_MAX = 95;
export const STORAGE_HISTORY_MAX = 30;
export const TOP_APPS_FOR_CONTEXT = 10;
export const CHAT_HISTORY_MAX = 20;
export const CHART_DATA_POINTS = 14;
export const OLD_APP_DAYS = 90;
export const DEMO_UNLOCK_TAPS = 7;

/** Shown until the shell answers the version query. */
export const INITIAL_APP_VERSION = '1.3.0';
/** Below this share of the disk free, its space can slow the computer down; above it, space is not the cause. */
export const LOW_FREE_PERCENT = 10;
/** How many of the home folder's largest entries the chat names. */
export const TOP_PLACES_SHOWN = 5;
