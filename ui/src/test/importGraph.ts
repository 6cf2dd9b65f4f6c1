// The page's modules as the running page loads them: an edge for every static import or re-export that loads a
// module. `import type` and `export type` load nothing (the compiler drops them), so they are no edges.
import { readdirSync, readFileSync, statSync } from 'node:fs';
import { dirname, join, relative } from 'node:path';

/** Module name (path relative to the source folder) to the modules it loads, in the order it names them. */
export type ImportGraph = Map<string, string[]>;

const CLAUSE = String.raw`(?:\{[^}]*\}|\*(?:\s+as\s+[\w$]+)?|[\w$]+(?:\s*,\s*(?:\{[^}]*\}|\*\s+as\s+[\w$]+))?)`;
const LOADING = new RegExp(String.raw`(?:^|[;}])\s*(import|export)\s+(type\s+)?${CLAUSE}\s*from\s*['"]([^'"]+)['"]`, 'gm');
const BARE = /(?:^|[;}])\s*import\s*['"]([^'"]+)['"]/gm;

function withoutComments(source: string): string {
  return source.replace(/\/\*[\s\S]*?\*\//g, '').replace(/^\s*\/\/.*$/gm, '');
}

/** The specifiers a module's source loads at run time, in order. */
export function loadedSpecifiers(source: string): string[] {
  const text = withoutComments(source);
  const found: [number, string][] = [];
  for (const m of text.matchAll(LOADING)) if (!m[2]) found.push([m.index, m[3] as string]);
  for (const m of text.matchAll(BARE)) found.push([m.index, m[1] as string]);
  return found.sort((a, b) => a[0] - b[0]).map(([, specifier]) => specifier);
}

const SOURCE = /\.tsx?$/;
const isTest = (name: string) => /\.test\.tsx?$/.test(name);

function sourceFiles(root: string, folder = root): string[] {
  return readdirSync(folder).flatMap((name) => {
    const path = join(folder, name);
    if (statSync(path).isDirectory()) return sourceFiles(root, path);
    return SOURCE.test(name) && !isTest(name) ? [relative(root, path)] : [];
  });
}

/** The graph of every module under `root` but the tests; only relative specifiers name the page's own modules. */
export function importGraph(root: string): ImportGraph {
  const modules = sourceFiles(root);
  const known = new Set(modules);
  const resolveSpecifier = (from: string, specifier: string) => {
    const base = join(dirname(from), specifier);
    return [base, `${base}.ts`, `${base}.tsx`, join(base, 'index.ts'), join(base, 'index.tsx')].find((c) => known.has(c));
  };
  const graph: ImportGraph = new Map();
  for (const module of modules) {
    const targets = loadedSpecifiers(readFileSync(join(root, module), 'utf8'))
      .filter((s) => s.startsWith('.'))
      .map((s) => resolveSpecifier(module, s))
      .filter((m): m is string => m !== undefined);
    graph.set(module, targets);
  }
  return graph;
}

/** The first cycle found, as the modules along it with the first one again at the end; null when there is none. */
export function findCycle(graph: ImportGraph): string[] | null {
  const done = new Set<string>();
  const path: string[] = [];
  const onPath = new Set<string>();
  const visit = (module: string): string[] | null => {
    if (onPath.has(module)) return [...path.slice(path.indexOf(module)), module];
    if (done.has(module)) return null;
    path.push(module);
    onPath.add(module);
    for (const next of graph.get(module) ?? []) {
      const cycle = visit(next);
      if (cycle) return cycle;
    }
    path.pop();
    onPath.delete(module);
    done.add(module);
    return null;
  };
  for (const module of [...graph.keys()].sort()) {
    const cycle = visit(module);
    if (cycle) return cycle;
  }
  return null;
}
