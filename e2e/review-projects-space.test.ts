// The review tab's projects and space views on a Linux home, end to end: project folders built as their tools
// build them, grouped by project with the ones left alone long enough picked, moved to the Trash through the
// confirmation and put back from the deletion history; the map of the home folder, walked with the keyboard down
// to a folder the first measurement stopped at and back; both views audited by axe-core, in English and Japanese.
import { existsSync, mkdirSync, mkdtempSync, readdirSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import type { Page } from 'playwright-core';
import { afterAll, afterEach, beforeAll, describe, expect, it } from 'vitest';
import { catalogues, translate, type Lang, type MessageKey, type Params } from '../ui/src/i18n';
import {
  artifactsDir,
  openBrowser,
  openWithStorage,
  recordPageErrors,
  settle,
  startServer,
  violations,
  writeTree,
  type Browser,
  type Server,
} from './support';

const MiB = 1024 * 1024;

describe('the projects and space views of a Linux home', () => {
  let home: string;
  let server: Server;
  let browser: Browser;
  let page: Page;
  const pageErrors: string[] = [];
  const webModules = () => join(home, 'src/web/node_modules');
  const venv = () => join(home, 'src/tool/.venv');

  async function open(lang: Lang) {
    await openWithStorage(page, server.url, { onboarded: '1', userName: 'Aki', appLanguage: lang });
    await page.getByRole('tablist').waitFor({ timeout: 10_000 });
    await page.locator('#tab-real').click();
  }

  beforeAll(async () => {
    mkdirSync(artifactsDir, { recursive: true });
    home = mkdtempSync(join(tmpdir(), 'pocavel-e2e-projects-'));
    // A web app nobody has touched for months, with its installed packages.
    writeTree(home, { 'src/web/package.json': '{"name":"web"}\n', 'src/web/index.js': 'console.log(1)\n' }, 100);
    writeTree(home, { 'src/web/node_modules/left-pad/index.js': 400_000, 'src/web/node_modules/left-pad/package.json': '{}' }, 100);
    // A Python tool changed today, with its virtual environment.
    writeTree(home, {
      'src/tool/pyproject.toml': '[project]\nname = "tool"\n',
      'src/tool/.venv/pyvenv.cfg': 'home = /usr/bin\n',
      'src/tool/.venv/lib/python3.11/site-packages/pkg/mod.py': 300_000,
    });
    // What the map shows: a large file, and folders deeper than its first measurement.
    writeTree(home, { 'Videos/trip.mkv': 110 * MiB, 'Documents/archive/2019/deep/notes.txt': 2 * MiB, 'Documents/letter.txt': 500_000 });
    mkdirSync(join(home, '.local/share'), { recursive: true });
    server = await startServer(home, { POCAVEL_HOME_LAYOUT: 'xdg' });
    browser = await openBrowser();
    page = await browser.context.newPage();
    recordPageErrors(page, pageErrors);
  });

  afterEach(() => {
    expect(pageErrors).toEqual([]);
  });

  afterAll(async () => {
    await browser?.close();
    await server?.stop();
    if (home) rmSync(home, { recursive: true, force: true });
  });

  it.each(['en', 'ja'] as const)('lists the project folders in %s, the old project picked, the fresh one not', async (lang) => {
    const t = (key: MessageKey, params?: Params) => translate(lang, key, params, catalogues, 'xdg');
    await open(lang);
    await page.getByRole('button', { name: t('real.projects') }).click();
    const rows = page.locator('.project-row');
    await rows.first().waitFor({ timeout: 60_000 });
    expect(await rows.locator('.project-head .app-name').allTextContents()).toEqual(['web', 'tool']);
    const web = rows.nth(0);
    expect(await web.locator('.project-folder').allTextContents()).toEqual(['node_modules']);
    expect(await web.getByRole('checkbox').first().isChecked()).toBe(true);
    expect(await web.textContent()).toContain(t('projects.changed', { age: lang === 'en' ? '3 months ago' : '3 か月前' }));
    const tool = rows.nth(1);
    expect(await tool.locator('.project-folder').allTextContents()).toEqual(['.venv']);
    expect(await tool.getByRole('checkbox').first().isChecked()).toBe(false);
    await page.getByText(t('projects.toolchainsNone')).waitFor();
    // Nothing on the screen is in the other language.
    const text = (await page.locator('.review-tab').textContent()) ?? '';
    if (lang === 'ja') expect(text).not.toMatch(/Projects|Changed|Move \d/);
    else expect(text).not.toMatch(/[ぁ-んァ-ン]/);
    await settle(page);
    expect(await violations(page, `projects ${lang}`)).toEqual([]);
    await page.screenshot({ path: join(artifactsDir, `review-projects-${lang}.png`), fullPage: true });
  });

  it('moves the picked folder to the Trash after the confirmation, and puts it back from the history', async () => {
    const t = (key: MessageKey, params?: Params) => translate('en', key, params, catalogues, 'xdg');
    await open('en');
    await page.getByRole('button', { name: t('real.projects') }).click();
    await page.locator('.project-row').first().waitFor({ timeout: 60_000 });
    await page.locator('.review-actions .button.primary').click();
    const dialog = page.getByRole('dialog', { name: t('audit.reviewTitle') });
    await dialog.waitFor();
    expect(await dialog.textContent()).toContain('node_modules');
    expect(await dialog.textContent()).not.toContain('.venv');
    await dialog.getByRole('button', { name: t('audit.confirmButton') }).click();
    await page.getByRole('heading', { name: t('cleaning.complete') }).waitFor({ timeout: 30_000 });
    await page.keyboard.press('Enter');
    expect(existsSync(webModules())).toBe(false);
    expect(existsSync(venv())).toBe(true);
    expect(readdirSync(join(home, '.local/share/Trash/files'))).toEqual(['node_modules']);
    // The moved folder leaves the list; the rest stays.
    expect(await page.locator('.project-row .app-name').allTextContents()).toEqual(['tool']);

    await page.locator('#tab-settings').click();
    await page.getByRole('button', { name: t('settings.deletionLogOpen') }).click();
    await page.getByRole('button', { name: `${t('putback.button')}: ${webModules()}` }).click();
    await page.getByTestId('log-status').filter({ hasText: t('history.putBack') }).waitFor({ timeout: 30_000 });
    expect(existsSync(join(webModules(), 'left-pad/index.js'))).toBe(true);
  });

  it.each(['en', 'ja'] as const)('draws the map of the home folder in %s and walks it with the keyboard', async (lang) => {
    const t = (key: MessageKey, params?: Params) => translate(lang, key, params, catalogues, 'xdg');
    await open(lang);
    await page.getByRole('button', { name: t('real.space') }).click();
    const map = page.locator('svg.space-map');
    await map.waitFor({ timeout: 60_000 });
    const focused = () => page.evaluate(() => document.activeElement?.getAttribute('aria-label') ?? '');
    const trailNames = () => page.locator('.space-trail li').allTextContents();

    // The largest entry holds the Tab stop; the arrows move to the Documents folder.
    await page.locator('.space-seg[tabindex="0"]').focus();
    expect(await focused()).toMatch(/^Videos/);
    for (let i = 0; i < 8 && !(await focused()).startsWith('Documents'); i++) await page.keyboard.press('ArrowRight');
    expect(await focused()).toMatch(/^Documents/);
    await page.keyboard.press('Enter');
    await page.waitForFunction(() => document.activeElement?.getAttribute('aria-label')?.startsWith('archive'));
    expect(await trailNames()).toEqual([t('space.home'), 'Documents']);
    // The first measurement stopped at this level: going in measures the folder on its own.
    await page.keyboard.press('Enter');
    await page.waitForFunction(() => document.activeElement?.getAttribute('aria-label')?.startsWith('2019'), undefined, { timeout: 60_000 });
    await page.keyboard.press('Enter');
    await page.waitForFunction(() => document.activeElement?.getAttribute('aria-label')?.startsWith('deep'));
    expect(await trailNames()).toEqual([t('space.home'), 'Documents', 'archive', '2019']);
    await page.keyboard.press('Backspace');
    await page.waitForFunction(() => document.activeElement?.getAttribute('aria-label')?.startsWith('2019'));
    await page.keyboard.press('Escape');
    await page.waitForFunction(() => document.activeElement?.getAttribute('aria-label')?.startsWith('archive'));
    await page.keyboard.press('Escape');
    await page.waitForFunction(() => document.activeElement?.getAttribute('aria-label')?.startsWith('Documents'));
    expect(await trailNames()).toEqual([t('space.home')]);

    // The text alternative lists the same entries with their sizes.
    await page.getByRole('button', { name: t('space.showList') }).click();
    expect(await page.locator('.space-list').textContent()).toContain('Videos');
    const files = page.getByRole('region', { name: t('space.largestFiles') });
    expect(await files.textContent()).toContain('~/Videos/trip.mkv');
    expect(await files.getByRole('button', { name: t('space.showFile') }).count()).toBe(1);
    await settle(page);
    expect(await violations(page, `space ${lang}`)).toEqual([]);
    await page.screenshot({ path: join(artifactsDir, `review-space-${lang}.png`), fullPage: true });
  });
});
