import { resolve } from 'node:path';
import { describe, expect, it } from 'vitest';
import { findCycle, importGraph, loadedSpecifiers, type ImportGraph } from './test/importGraph';

describe('the page loads its modules without a cycle', () => {
  it('holds for every module under src', () => {
    const graph = importGraph(resolve(__dirname));
    expect(graph.get('store/index.ts')).toContain('tabs/chat/conversationSlice.ts');
    expect(findCycle(graph)?.join(' -> ') ?? 'none').toBe('none');
  });

  it('names a planted cycle along its modules, and none once it is broken', () => {
    const graph: ImportGraph = new Map([
      ['main.tsx', ['store/index.ts']],
      ['store/index.ts', ['tabs/review/reviewSlice.ts', 'tabs/chat/conversationSlice.ts']],
      ['tabs/review/reviewSlice.ts', ['lib/format.ts', 'tabs/chat/conversationSlice.ts']],
      ['tabs/chat/conversationSlice.ts', ['lib/format.ts', 'tabs/review/reviewSlice.ts']],
      ['lib/format.ts', []],
    ]);
    expect(findCycle(graph)).toEqual([
      'tabs/review/reviewSlice.ts',
      'tabs/chat/conversationSlice.ts',
      'tabs/review/reviewSlice.ts',
    ]);
    graph.set('tabs/chat/conversationSlice.ts', ['lib/format.ts']);
    expect(findCycle(graph)).toBeNull();
    expect(findCycle(new Map([['a.ts', ['a.ts']]]))).toEqual(['a.ts', 'a.ts']);
  });

  it.each([
    ["import { a, b } from './a';", ['./a']],
    ["import {\n  a,\n  type B,\n} from './a';", ['./a']],
    ["import x, { y } from '../x';\nimport * as ns from './ns';", ['../x', './ns']],
    ["import './styles.css';", ['./styles.css']],
    ["export { a } from './a';\nexport * from './b';", ['./a', './b']],
    // Type-only statements load nothing at run time.
    ["import type { A } from './a';\nexport type { B } from './b';", []],
    // Neither do comments, nor declarations that merely sit near an import.
    ["// import { a } from './a';\n/* import b from './b'; */", []],
    ["export type Shape = { from: string };\nimport { c } from './c';", ['./c']],
  ])('%j loads %j', (source, specifiers) => {
    expect(loadedSpecifiers(source)).toEqual(specifiers);
  });
});
