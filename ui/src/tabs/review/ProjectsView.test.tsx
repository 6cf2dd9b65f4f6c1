import { act, fireEvent, render, screen, within } from '@testing-library/react';
import { describe, expect, it } from 'vitest';
import { fakeBridge } from '../../test/fakeBridge';
import { en, until } from '../../test/fixtures';
import { freshPageForEachTest } from '../../test/page';
import type { ProjectArtifact } from '../../types';
import { ReviewTab } from './ReviewTab';

const DAY = 86400;
const now = () => Math.floor(Date.now() / 1000);
const artifact = (project: string, folder: string, size: number, safety: string, ageDays: number | null): ProjectArtifact => ({
  project: `/home/u/src/${project}`,
  kind: folder,
  path: `/home/u/src/${project}/${folder}`,
  size_bytes: size,
  last_change: ageDays === null ? null : now() - ageDays * DAY,
  description: `About ${folder}`,
  safety,
});

freshPageForEachTest();

describe('the projects view', () => {
  it('shows the walk with Cancel, then each project with its path, age and folders, the safe ones picked', async () => {
    let answer: (list: ProjectArtifact[]) => void = () => {};
    const bridge = fakeBridge({
      get_platform_info: () => ({ home_layout: 'xdg', home: '/home/u' }),
      scan_projects: () => new Promise((resolve) => (answer = resolve)),
      scan_toolchains: () => [
        { kind: 'nvm', name: 'v16.20.0', path: '/home/u/.nvm/versions/node/v16.20.0', size_bytes: 4096, description: 'A Node.js version', reason: 'not_named', reason_text: 'Nothing names it', safety: 'confirm' },
      ],
    });
    render(<ReviewTab />);
    fireEvent.click(screen.getByRole('button', { name: en('real.projects') }));
    await until(() => bridge.subscribed('projects-progress') === 1);
    act(() => bridge.emit('projects-progress', { scan: 'projects', folders_seen: 42, current: '/home/u/src' }));
    expect(screen.getAllByText(en('projects.walking', { count: 42 })).length).toBeGreaterThan(0);
    expect(screen.getByRole('button', { name: en('scan.cancel') })).toBeTruthy();
    await act(async () =>
      answer([artifact('web', 'node_modules', 3 * 1024 ** 2, 'safe', 60), artifact('api', '.venv', 2 * 1024 ** 2, 'confirm', 2), artifact('web', '.next', 1024 ** 2, 'safe', 60), artifact('old', 'target', 0, 'danger', null)]),
    );
    await screen.findByText(en('projects.found', { count: 3, size: '6.0 MB' }));

    const rows = document.querySelectorAll<HTMLElement>('.project-row');
    expect([...rows].map((r) => r.querySelector('.app-name')?.textContent)).toEqual(['web', 'api', 'old']);
    const web = rows[0]!;
    expect(web.textContent).toContain('~/src/web');
    expect(web.textContent).toContain(en('projects.changed', { age: '2 months ago' }));
    expect(within(web).getAllByRole('checkbox').map((c) => (c as HTMLInputElement).checked)).toEqual([true, true, true]);
    expect(within(rows[1]!).getAllByRole('checkbox').map((c) => (c as HTMLInputElement).checked)).toEqual([false, false]);
    expect(rows[2]!.textContent).toContain(en('projects.changedUnknown'));
    expect(within(rows[2]!).getAllByRole('checkbox').every((c) => (c as HTMLInputElement).disabled)).toBe(true);

    const tool = screen.getByText('v16.20.0').closest('li') as HTMLElement;
    expect(tool.textContent).toContain(en('projects.why', { reason: 'Nothing names it' }));
    expect((within(tool).getByRole('checkbox') as HTMLInputElement).checked).toBe(false);
    expect(screen.getByRole('button', { name: en('real.deleteBtn', { count: 2, size: '4.0 MB' }) })).toBeTruthy();
  });

  it('says when there is nothing, and when the scan failed', async () => {
    fakeBridge({ get_platform_info: () => ({ home_layout: 'xdg' }), scan_projects: () => { throw 'HOME is not set'; } });
    render(<ReviewTab />);
    fireEvent.click(screen.getByRole('button', { name: en('real.projects') }));
    expect((await screen.findByRole('alert')).textContent).toBe(en('projects.failed'));
    fakeBridge({ get_platform_info: () => ({ home_layout: 'xdg' }), scan_projects: () => [], scan_toolchains: () => [] });
    fireEvent.click(screen.getByRole('button', { name: en('projects.scanButton') }));
    await screen.findByText(en('projects.empty'));
    expect(screen.getByText(en('projects.toolchainsNone'))).toBeTruthy();
  });
});
