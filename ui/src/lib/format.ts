const KB = 1024;
const MB = KB * 1024;
const GB = MB * 1024;

/** Binary units; KB without decimals, MB and GB with one. */
export function formatSize(bytes: number): string {
  if (bytes < KB) return `${bytes} B`;
  if (bytes < MB) return `${Math.round(bytes / KB)} KB`;
  if (bytes < GB) return `${(bytes / MB).toFixed(1)} MB`;
  return `${(bytes / GB).toFixed(1)} GB`;
}

/** The date part (year-month-day) of the current UTC time. */
export function utcDay(now: Date): string {
  return now.toISOString().slice(0, 10);
}
