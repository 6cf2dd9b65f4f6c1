// Shared pieces of the end-to-end suite: a fixture HOME, the browser-mode server and headless Chromium.
import { execFileSync, spawn, type ChildProcess } from 'node:child_process';
import { mkdirSync, mkdtempSync, rmSync, utimesSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { dirname, join, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';
import AxeBuilder from '@axe-core/playwright';
import { chromium, type BrowserContext, type Page } from 'playwright-core';

export const repoRoot = resolve(dirname(fileURLToPath(import.meta.url)), '..');
export const artifactsDir = join(repoRoot, 'e2e', 'artifacts');
export const pocavelBin = resolve(repoRoot, process.env.POCAVEL_BIN ?? 'build/pocavel');
const chromiumPath = process.env.CHROMIUM_BIN ?? '/usr/bin/chromium';

function fill(dir: string, files: Record<string, number>) {
  mkdirSync(dir, { recursive: true });
  for (const [name, size] of Object.entries(files)) writeFileSync(join(dir, name), Buffer.alloc(size, 0x61));
}

/**
 * Writes files below `root`, each given by its relative path: a number is that many bytes, a string the file's
 * text. With `daysOld`, the files and the folders made for them are dated that many days back.
 */
export function writeTree(root: string, files: Record<string, number | string>, daysOld = 0): void {
  const when = new Date(Date.now() - daysOld * 86_400_000);
  const dated = new Set<string>();
  for (const [rel, content] of Object.entries(files)) {
    const path = join(root, rel);
    mkdirSync(dirname(path), { recursive: true });
    writeFileSync(path, typeof content === 'number' ? Buffer.alloc(content, 0x61) : content);
    dated.add(path);
    for (let dir = dirname(path); dir.startsWith(root) && dir !== root; dir = dirname(dir)) dated.add(dir);
  }
  if (daysOld === 0) return;
  // Deepest first, so that dating a file never moves its folder's date again.
  for (const path of [...dated].sort((a, b) => b.length - a.length)) utimesSync(path, when, when);
}

/** A home folder with browser, npm and pip caches (safe) and a Logs folder (review only). */
export function makeHome() {
  const home = mkdtempSync(join(tmpdir(), 'pocavel-e2e-home-'));
  const places = {
    chrome: join(home, 'Library/Caches/Google/Chrome'),
    npm: join(home, '.npm/_cacache'),
    pip: join(home, 'Library/Caches/pip'),
    logs: join(home, 'Library/Logs'),
  };
  fill(places.chrome, { 'data_0': 300_000, 'data_1': 300_000, 'index': 300_000 });
  fill(join(places.npm, 'content-v2'), { 'a': 200_000, 'b': 200_000 });
  fill(places.pip, { 'wheel.whl': 100_000 });
  fill(join(places.logs, 'DiagnosticReports'), { 'crash.log': 50_000 });
  mkdirSync(join(home, '.local/share'), { recursive: true });
  return { home, places, trash: join(home, '.local/share/Trash/files'), remove: () => rmSync(home, { recursive: true, force: true }) };
}

/** The size the native side measures: du -sk in bytes. */
export function duBytes(path: string): number {
  return Number.parseInt(execFileSync('du', ['-sk', path], { encoding: 'utf8' }).split('\t')[0] ?? '0', 10) * 1024;
}

export interface Server {
  url: string;
  stop(): Promise<void>;
}

/**
 * Starts `pocavel --browser` on the fixture HOME (and any further settings) and reads the URL it prints. The fixture
 * is laid out as a Mac's home unless the settings choose another POCAVEL_HOME_LAYOUT.
 */
export function startServer(home: string, settings: NodeJS.ProcessEnv = {}): Promise<Server> {
  const env: NodeJS.ProcessEnv = { ...process.env, POCAVEL_HOME_LAYOUT: 'macos', ...settings, HOME: home };
  // Every per-user location must follow the fixture HOME (the Trash lives below XDG_DATA_HOME).
  for (const key of ['XDG_DATA_HOME', 'XDG_CONFIG_HOME', 'XDG_CACHE_HOME', 'XDG_STATE_HOME', 'XDG_RUNTIME_DIR']) delete env[key];
  // A setting given as undefined is left out of the program's environment altogether.
  for (const [key, value] of Object.entries(settings)) if (value === undefined) delete env[key];
  const port = process.env.POCAVEL_PORT ?? '0';
  const child: ChildProcess = spawn(pocavelBin, ['--browser', '--port', port], { env, stdio: ['ignore', 'pipe', 'pipe'] });
  let stdout = '';
  let stderr = '';
  const stop = () =>
    new Promise<void>((done) => {
      if (child.exitCode !== null || child.signalCode !== null) return done();
      const force = setTimeout(() => child.kill('SIGKILL'), 5000);
      child.once('exit', () => {
        clearTimeout(force);
        done();
      });
      child.kill('SIGTERM');
    });
  return new Promise((resolveServer, reject) => {
    const timer = setTimeout(() => {
      void stop();
      reject(new Error(`no URL from ${pocavelBin} within 20 s\nstdout: ${stdout}\nstderr: ${stderr}`));
    }, 20_000);
    child.stdout?.on('data', (chunk: Buffer) => {
      stdout += chunk.toString();
      const match = /http:\/\/127\.0\.0\.1:\d+\/\?token=\S+/.exec(stdout);
      if (match) {
        clearTimeout(timer);
        resolveServer({ url: match[0], stop });
      }
    });
    child.stderr?.on('data', (chunk: Buffer) => {
      stderr += chunk.toString();
    });
    child.once('error', (error) => {
      clearTimeout(timer);
      reject(error);
    });
    child.once('exit', (code) => {
      clearTimeout(timer);
      reject(new Error(`${pocavelBin} exited with ${code} before printing its URL\n${stderr}`));
    });
  });
}

export interface Browser {
  context: BrowserContext;
  close(): Promise<void>;
}

/** Debian's Chromium, headless, with a fresh profile at the page's minimum window size. */
export async function openBrowser(): Promise<Browser> {
  const profile = mkdtempSync(join(tmpdir(), 'pocavel-e2e-profile-'));
  const context = await chromium.launchPersistentContext(profile, {
    executablePath: chromiumPath,
    headless: true,
    viewport: { width: 420, height: 600 },
    locale: 'en-US',
    args: [
      '--no-sandbox',
      '--disable-gpu',
      '--disable-quic',
      '--no-first-run',
      '--disable-background-networking',
      '--disable-component-update',
      '--disable-sync',
    ],
  });
  return {
    context,
    async close() {
      await context.close();
      rmSync(profile, { recursive: true, force: true });
    },
  };
}

/** Opens `url` in `page` with `items` written to the page's storage and loaded (a profile that finished onboarding, say). */
export async function openWithStorage(page: Page, url: string, items: Record<string, string>): Promise<void> {
  await page.goto(url);
  await page.evaluate((entries) => {
    for (const [key, value] of Object.entries(entries)) localStorage.setItem(key, value);
  }, items);
  await page.reload();
}

/** Opens `url` in `page` as a first visit and finishes onboarding without signing in, up to the tabs. */
export async function openPastOnboarding(page: Page, url: string): Promise<void> {
  await page.goto(url);
  await page.getByRole('button', { name: 'Scan for free, without signing in' }).click();
  await page.getByRole('tablist').waitFor();
}

/** Collects into `errors` what the page throws and what the content policy refuses. */
export function recordPageErrors(page: Page, errors: string[]): void {
  page.on('pageerror', (error) => errors.push(error.message));
  page.on('console', (message) => {
    if (message.type() === 'error' && /Content Security Policy|Refused to/i.test(message.text())) {
      errors.push(message.text());
    }
  });
}

/** What the axe-core audit finds of moderate, serious or critical impact: rule, impact and the first elements. */
export async function violations(page: Page, what: string): Promise<string[]> {
  const { violations: found } = await new AxeBuilder({ page }).analyze();
  return found
    .filter((v) => v.impact === 'moderate' || v.impact === 'serious' || v.impact === 'critical')
    .map((v) => `${what}: ${v.id} (${v.impact}) ${v.nodes.slice(0, 3).map((n) => n.target.join(' ')).join(', ')}`);
}

/** Waits until the page is still (the mascot floats and bubbles fade in), for the audit and the pictures. */
export async function settle(page: Page): Promise<void> {
  await page.evaluate(() => new Promise((done) => requestAnimationFrame(() => requestAnimationFrame(done))));
  await page.waitForTimeout(250);
}
