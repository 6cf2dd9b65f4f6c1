// Demo mode end to end: seven presses on the version line unlock it, the switch fills every tab with the
// sample, each scenario loads its conversation, nothing in the fixture home changes, and the capture
// toolbar says in browser mode that only the desktop window can be captured.
import { mkdirSync, readdirSync } from 'node:fs';
import { join } from 'node:path';
import type { Page } from 'playwright-core';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { catalogues, translate, type MessageKey, type Params } from '../ui/src/i18n';
import { formatSize } from '../ui/src/lib/format';
import { categoryLabel } from '../ui/src/lib/categories';
import { sampleData } from '../ui/src/features/demo/sampleData';
import { artifactsDir, makeHome, openBrowser, recordPageErrors, openWithStorage, startServer, type Browser, type Server } from './support';

const t = (key: MessageKey, params?: Params) => translate('en', key, params, catalogues, 'xdg');

/** Every file below `dir`, relative to it. */
function tree(dir: string, prefix = ''): string[] {
  return readdirSync(join(dir, prefix), { withFileTypes: true }).flatMap((entry) => {
    const rel = join(prefix, entry.name);
    return entry.isDirectory() ? [`${rel}/`, ...tree(dir, rel)] : [rel];
  });
}

describe('demo mode in browser mode', () => {
  let fixture: ReturnType<typeof makeHome>;
  let server: Server;
  let browser: Browser;
  let page: Page;
  let before: string[];
  const pageErrors: string[] = [];
  const sample = sampleData('xdg');

  const pressVersion = async (times: number) => {
    const line = page.getByRole('button', { name: /^Pocavel v/ });
    for (let i = 0; i < times; i++) await line.click();
  };

  beforeAll(async () => {
    mkdirSync(artifactsDir, { recursive: true });
    fixture = makeHome();
    server = await startServer(fixture.home, { POCAVEL_HOME_LAYOUT: 'xdg' });
    browser = await openBrowser();
    page = await browser.context.newPage();
    recordPageErrors(page, pageErrors);
    await openWithStorage(page, server.url, { onboarded: '1', userName: 'Mina', appLanguage: 'en' });
    await page.getByRole('tablist').waitFor({ timeout: 10_000 });
    before = tree(fixture.home);
  });

  afterAll(async () => {
    await browser?.close();
    await server?.stop();
    fixture?.remove();
  });

  it('unlocks from the version line and switches on with the sample in every tab', async () => {
    await page.getByRole('tab', { name: t('tabs.settings') }).click();
    const demoGroup = page.getByRole('region', { name: t('settings.demoTitle') });
    expect(await demoGroup.count()).toBe(0);
    await pressVersion(7);
    await demoGroup.waitFor();
    expect(await page.getByRole('button', { name: /^Pocavel v/ }).textContent()).toMatch(/ 🎬$/);
    await demoGroup.getByRole('button', { name: 'ON' }).click();

    await page.getByRole('toolbar', { name: 'DEMO' }).waitFor();
    // Every control of the toolbar has a name.
    const toolbarNames = await page.getByRole('toolbar').locator('button').evaluateAll((els) =>
      els.map((el) => el.getAttribute('aria-label') ?? (el as HTMLElement).innerText.trim()),
    );
    // Named in the page's language, as everything else it shows.
    expect(toolbarNames).toEqual([
      t('demo.scenarioScan'),
      t('demo.scenarioAfter'),
      t('demo.scenarioOrphans'),
      '💤 AI',
      t('demo.screenshot'),
      t('demo.size'),
      t('demo.record'),
      t('demo.openFolder'),
    ]);
    expect(await page.getByText(t('audit.demoNotice')).count()).toBe(1);
    expect(await page.getByRole('heading', { level: 1 }).textContent()).toBe(t('header.title', { name: sample.userName }));
    await page.screenshot({ path: join(artifactsDir, 'demo-settings-en.png'), fullPage: true });

    await page.getByRole('tab', { name: t('tabs.real') }).click();
    // The sample's groups are named in the page's language, as a scan's are.
    await page.getByText(categoryLabel(sample.scan[0]!.category, 'en')).first().waitFor();
    await page.screenshot({ path: join(artifactsDir, 'demo-review-en.png'), fullPage: true });
  });

  it.each([
    [t('demo.scenarioScan'), 'scan', () => t('chat.scanAsk')],
    [t('demo.scenarioAfter'), 'after', () => t('chat.deleteResult', { size: formatSize(sample.scan.filter((i) => i.safety === 'safe').reduce((n, i) => n + i.size_bytes, 0)) })],
    [
      t('demo.scenarioOrphans'),
      'orphans',
      () => t('chat.orphanFound', { count: sample.orphans.length, size: formatSize(sample.orphans.reduce((n, a) => n + a.total_size, 0)) }),
    ],
  ])('the toolbar button %s loads the %s conversation', async (label, scenario, last) => {
    await page.getByRole('tab', { name: t('tabs.chat') }).click();
    await page.getByRole('toolbar').getByRole('button', { name: label }).click();
    const log = page.locator('.chat-log');
    await log.getByText(`Welcome back, ${sample.userName}!`, { exact: false }).first().waitFor();
    await log.getByText(last(), { exact: true }).waitFor();
    expect(await page.getByRole('toolbar').getByRole('button', { name: label }).getAttribute('aria-pressed')).toBe('true');
    expect(await page.evaluate(() => localStorage.getItem('demoScenario'))).toBe(scenario);
    await page.screenshot({ path: join(artifactsDir, `demo-chat-${scenario}-en.png`), fullPage: true });
  });

  it('a quick cleanup shows its result and touches nothing in the home folder', async () => {
    await page.getByRole('tab', { name: t('tabs.tonikaku') }).click();
    await page.getByTestId('quick-switch').click();
    const dialog = page.getByRole('dialog', { name: t('audit.reviewTitle') });
    await dialog.waitFor({ timeout: 10_000 });
    await dialog.getByRole('button', { name: t('audit.confirmButton') }).click();
    await page.getByText(t('cleaning.complete')).waitFor({ timeout: 10_000 });
    await page.screenshot({ path: join(artifactsDir, 'demo-quick-done-en.png') });
    await page.keyboard.press('Enter');
    expect(tree(fixture.home)).toEqual(before);
    expect(await page.evaluate(() => localStorage.getItem('lastQuickClean'))).toBeNull();
  });

  it('says in browser mode that capture works only in the desktop window', async () => {
    const toolbar = page.getByRole('toolbar', { name: 'DEMO' });
    await toolbar.getByRole('button', { name: t('demo.size') }).click();
    await page.getByRole('menuitemradio', { name: 'OGP (1200×630)' }).click();
    await toolbar.getByRole('button', { name: t('demo.screenshot') }).click();
    await toolbar.getByRole('status').getByText(t('demo.captureNeedsWindow')).waitFor();
    expect(await toolbar.getByText('❌').count()).toBe(1);
    await page.screenshot({ path: join(artifactsDir, 'demo-toolbar-browser-en.png') });
    const hiddenPointer = await page.evaluate(() => document.documentElement.classList.contains('capture-no-pointer'));
    expect(hiddenPointer).toBe(false);
  });

  it('stays on after a reload without asking the disk, then locks and brings the real page back', async () => {
    await page.reload();
    await page.getByRole('toolbar', { name: 'DEMO' }).waitFor({ timeout: 10_000 });
    await page.getByRole('tab', { name: t('tabs.settings') }).click();
    expect(await page.getByRole('button', { name: /^Pocavel v/ }).textContent()).toBe('Pocavel v1.3.0 🎬');
    await pressVersion(7);
    await page.getByRole('toolbar').waitFor({ state: 'detached' });
    expect(await page.getByText(t('audit.demoNotice')).count()).toBe(0);
    expect(await page.getByRole('heading', { level: 1 }).textContent()).toBe(t('header.title', { name: 'Mina' }));
    expect(await page.evaluate(() => [localStorage.getItem('demoUnlocked'), localStorage.getItem('demoMode')])).toEqual([null, 'false']);
  });

  it('loads under the content policy without script errors', () => {
    expect(pageErrors).toEqual([]);
  });
});
