import { existsSync, readFileSync } from 'node:fs';
import { resolve } from 'node:path';
import { describe, expect, it } from 'vitest';
import { missingCommands, NOT_YET_NATIVE, PAGE_COMMANDS, SHELL_COMMANDS } from './commands';

// The native build writes its command table here, one `NAME MODE [ARG ...]` line per command.
const repo = resolve(__dirname, '../../..');
const nativeListPath = process.env.POCAVEL_COMMANDS_FILE || resolve(repo, 'build/commands.txt');
const pageNames = [...PAGE_COMMANDS, ...Object.values(SHELL_COMMANDS)];

function readNativeList(path: string): string {
  if (!existsSync(path)) {
    throw new Error(`No native command list at ${path}: run the native build (make build) first, or set POCAVEL_COMMANDS_FILE`);
  }
  return readFileSync(path, 'utf8');
}

describe('command names', () => {
  it('every name the page calls is in the native command table', () => {
    const missing = missingCommands(pageNames, readNativeList(nativeListPath));
    expect(missing, `missing from ${nativeListPath}`).toEqual([...NOT_YET_NATIVE]);
  });

  it('reports the names the list lacks, reading only the first word of each line', () => {
    const list = 'scan_caches blocking lang?:string includeUserFiles?:boolean\n\n  shell:version main\r\n';
    expect(missingCommands(['scan_caches', 'shell:version', 'scan', 'lang?:string', 'delete_items'], list)).toEqual([
      'scan',
      'lang?:string',
      'delete_items',
    ]);
  });

  it('fails, naming the build, when the list is missing', () => {
    expect(() => readNativeList(resolve(repo, 'build/no-such-list.txt'))).toThrow('make build');
  });
});
