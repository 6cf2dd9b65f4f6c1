// Undo, end to end: a quick cleanup moves the safe caches to the Trash, the result screen's undo puts them back
// through the Trash (one is blocked at first, and the page says which and why, then a retry brings it
// back), and the files are on disk again, unchanged.
import { existsSync, mkdirSync, readdirSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import type { Page } from 'playwright-core';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { makeHome, openBrowser, openPastOnboarding, startServer, type Browser, type Server } from './support';

/** Every file below `dir` with its bytes, by path relative to `dir`. */
function snapshot(dir: string, prefix = ''): Record<string, string> {
  const files: Record<string, string> = {};
  for (const entry of readdirSync(join(dir, prefix), { withFileTypes: true })) {
    const rel = join(prefix, entry.name);
    if (entry.isDirectory()) Object.assign(files, snapshot(dir, rel));
    else files[rel] = readFileSync(join(dir, rel)).toString('base64');
  }
  return files;
}

describe('putting a quick cleanup back', () => {
  let fixture: ReturnType<typeof makeHome>;
  let server: Server;
  let browser: Browser;
  let page: Page;
  let before: Record<string, Record<string, string>>;

  beforeAll(async () => {
    fixture = makeHome();
    before = { chrome: snapshot(fixture.places.chrome), npm: snapshot(fixture.places.npm), pip: snapshot(fixture.places.pip) };
    // The fixture's caches are in the macos layout's places. There is no session bus at all: the
    // Trash is read and written by the program itself.
    server = await startServer(fixture.home, { POCAVEL_HOME_LAYOUT: 'macos', DBUS_SESSION_BUS_ADDRESS: undefined });
    browser = await openBrowser();
    page = await browser.context.newPage();
    await openPastOnboarding(page, server.url);
  });

  afterAll(async () => {
    await browser?.close();
    await server?.stop();
    fixture?.remove();
  });

  it('cleans, then undoes from the result screen, naming the item that could not go back', async () => {
    await page.getByRole('tab', { name: 'Quick cleanup' }).click();
    await page.getByTestId('quick-switch').click();
    await page.getByRole('dialog', { name: 'Review before moving' }).getByRole('button', { name: 'Move to Trash' }).click();
    await page.getByRole('heading', { name: 'All done! ✨' }).waitFor({ timeout: 30_000 });
    await page.keyboard.press('Enter');
    await page.getByRole('heading', { name: 'All done! ✨' }).waitFor({ state: 'detached' });
    expect(readdirSync(fixture.trash).sort()).toEqual(['Chrome', '_cacache', 'pip']);

    // Something new in pip's place: that one cannot go back over it.
    mkdirSync(fixture.places.pip, { recursive: true });
    writeFileSync(join(fixture.places.pip, 'new.txt'), 'new');
    await page.getByTestId('quick-undo').click();
    await page.getByTestId('quick-undo-result').waitFor({ timeout: 30_000 });
    expect(await page.getByTestId('quick-undo-result').textContent()).toBe('Put back 2 of 3 items from the Trash.');
    const stayed = page.getByTestId('putback-failed');
    expect(await stayed.count()).toBe(1);
    // Named by its path below the home folder, shown as "~/...".
    expect(await stayed.getByTestId('path-text').getAttribute('aria-label') ?? (await stayed.textContent())).toContain(
      fixture.places.pip.replace(fixture.home, '~'),
    );
    expect(await stayed.textContent()).toContain('Something else is already at its original place.');
    expect(await page.locator('.last-clean').textContent()).toContain('2 put back');
    expect(await page.getByTestId('quick-switch').getAttribute('aria-pressed')).toBe('false');

    rmSync(fixture.places.pip, { recursive: true });
    await page.getByTestId('putback-retry').click();
    await page.getByText('Put back 3 items from the Trash!').waitFor({ timeout: 30_000 });
    expect(await page.getByTestId('putback-failed').count()).toBe(0);
    expect(await page.locator('.last-clean').textContent()).toContain('3 put back');
  });

  it('finds every file back on disk, unchanged, and the Trash empty', () => {
    expect(snapshot(fixture.places.chrome)).toEqual(before.chrome);
    expect(snapshot(fixture.places.npm)).toEqual(before.npm);
    expect(snapshot(fixture.places.pip)).toEqual(before.pip);
    expect(readdirSync(fixture.trash)).toEqual([]);
    const log = JSON.parse(
      readFileSync(join(fixture.home, 'Library/Application Support/Pocavel/restore_log.json'), 'utf8'),
    ) as { path: string; success: boolean }[];
    const back = log.filter((e) => e.success).map((e) => e.path);
    expect(back.sort()).toEqual([fixture.places.chrome, fixture.places.npm, fixture.places.pip].sort());
    expect(log.filter((e) => !e.success).map((e) => e.path)).toEqual([fixture.places.pip]);
    expect(existsSync(join(fixture.places.logs, 'DiagnosticReports/crash.log'))).toBe(true);
  });
});
