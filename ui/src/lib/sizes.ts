/** The fields in which the native records give a size in bytes: scan items, orphans, and what a move freed. */
type SizeField = 'size_bytes' | 'total_size' | 'freed_bytes';

/** The bytes of a list of records, summed over one size field (`size_bytes` unless named). */
export function totalSize(items: readonly { size_bytes: number }[]): number;
export function totalSize<K extends SizeField>(items: readonly Record<K, number>[], field: K): number;
export function totalSize(items: readonly Record<string, number>[], field: SizeField = 'size_bytes'): number {
  let sum = 0;
  for (const item of items) sum += item[field] ?? 0;
  return sum;
}
