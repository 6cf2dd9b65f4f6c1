import { Bubble } from '../../components/Bubble';
import { PathText } from '../../components/PathText';
import { Checkbox } from '../../features/scan/Checkbox';
import { SAFETY_COLORS, type SafetyLevel } from '../../features/scan/scanGroups';
import { useShowText, useT } from '../../hooks';
import { formatSize } from '../../lib/format';
import { totalSize } from '../../lib/sizes';
import { usePage } from '../../store';
import type { ProjectArtifact, UnusedToolchain } from '../../types';
import { ageInWords, groupProjects, pickable, type ProjectGroup } from './projectsSlice';
import { WalkIdle, WalkProgress } from './WalkProgress';

const level = (safety: string): SafetyLevel => (safety === 'safe' ? 'safe' : safety === 'confirm' ? 'confirm' : 'danger');

/** A folder's path inside its project ("node_modules", "web/.next"). */
function inProject(item: ProjectArtifact): string {
  return item.path.startsWith(`${item.project}/`) ? item.path.slice(item.project.length + 1) : item.path;
}

function ProjectRow({ group }: { group: ProjectGroup }) {
  const t = useT();
  const lang = usePage((s) => s.lang);
  const picks = usePage((s) => s.projectPicks);
  const moving = usePage((s) => s.moveRunning);
  const togglePick = usePage((s) => s.toggleProjectPick);
  const toggleGroup = usePage((s) => s.toggleProjectGroup);
  const selectable = group.items.filter(pickable);
  const picked = selectable.filter((i) => picks.has(i.path)).length;
  const state = picked === 0 ? 'unchecked' : picked === selectable.length ? 'checked' : 'mixed';
  const age = ageInWords(group.lastChange, Date.now(), lang);
  return (
    <li className="card-row project-row">
      <label className="project-head">
        <Checkbox state={state} disabled={selectable.length === 0 || moving} onChange={() => toggleGroup(group.project)} />
        <span className="app-name">{group.name}</span>
        <span className="size">{formatSize(group.totalBytes)}</span>
      </label>
      <p className="project-meta">
        <PathText path={group.project} />
        <span>{age ? t('projects.changed', { age }) : t('projects.changedUnknown')}</span>
      </p>
      <ul className="project-items">
        {group.items.map((item) => (
          <li key={item.path} className="project-item" style={{ borderLeftColor: SAFETY_COLORS[level(item.safety)] }}>
            <label className="project-item-head">
              <Checkbox
                state={picks.has(item.path) ? 'checked' : 'unchecked'}
                disabled={!pickable(item) || moving}
                onChange={() => togglePick(item.path)}
              />
              <code className="project-folder">{inProject(item)}</code>
              <span className="size">{formatSize(item.size_bytes)}</span>
            </label>
            <p className="app-desc">{item.description}</p>
          </li>
        ))}
      </ul>
    </li>
  );
}

function ToolchainRow({ tool }: { tool: UnusedToolchain }) {
  const t = useT();
  const picked = usePage((s) => s.projectPicks.has(tool.path));
  const moving = usePage((s) => s.moveRunning);
  const togglePick = usePage((s) => s.toggleProjectPick);
  return (
    <li className="card-row project-item" style={{ borderLeftColor: SAFETY_COLORS[level(tool.safety)] }}>
      <label className="project-item-head">
        <Checkbox state={picked ? 'checked' : 'unchecked'} disabled={moving || tool.size_bytes === 0} onChange={() => togglePick(tool.path)} />
        <span className="app-name">{tool.name}</span>
        <span className="size">{formatSize(tool.size_bytes)}</span>
      </label>
      <p className="app-desc">{tool.description}</p>
      <p className="app-desc">{t('projects.why', { reason: tool.reason_text })}</p>
      <PathText path={tool.path} className="project-path" />
    </li>
  );
}

function Found({ list, toolchains }: { list: ProjectArtifact[]; toolchains: UnusedToolchain[] }) {
  const t = useT();
  const show = useShowText();
  const picks = usePage((s) => s.projectPicks);
  const moving = usePage((s) => s.moveRunning);
  const result = usePage((s) => s.projectsResult);
  const move = usePage((s) => s.moveProjectPicks);
  const scan = usePage((s) => s.scanProjects);
  const groups = groupProjects(list);
  const everything = [...list, ...toolchains];
  const pickedBytes = totalSize(everything.filter((i) => picks.has(i.path)));
  const pickedCount = everything.filter((i) => picks.has(i.path)).length;
  return (
    <div className="review-body">
      <Bubble live>
        {result && <p>{show(result)}</p>}
        <p>
          {list.length > 0 ? t('projects.found', { count: groups.length, size: formatSize(totalSize(list)) }) : t('projects.empty')}
        </p>
      </Bubble>
      {groups.length > 0 && (
        <div className="card">
          <h2 className="card-title">{t('projects.folders', { count: list.length })}</h2>
          <ul className="card-rows">
            {groups.map((g) => (
              <ProjectRow key={g.project} group={g} />
            ))}
          </ul>
        </div>
      )}
      <div className="card">
        <h2 className="card-title">{t('projects.toolchains')}</h2>
        {toolchains.length === 0 ? (
          <p className="hint">{t('projects.toolchainsNone')}</p>
        ) : (
          <ul className="card-rows">
            {toolchains.map((tool) => (
              <ToolchainRow key={tool.path} tool={tool} />
            ))}
          </ul>
        )}
      </div>
      <div className="review-actions">
        <button type="button" className="button primary wide" disabled={pickedCount === 0 || moving} onClick={() => void move()}>
          {moving ? t('real.deleting') : t('real.deleteBtn', { count: pickedCount, size: formatSize(pickedBytes) })}
        </button>
        <button type="button" className="button secondary" disabled={moving} onClick={() => void scan()}>
          {t('real.rescan')}
        </button>
      </div>
    </div>
  );
}

/** Project build and dependency folders, grouped by project, with the unused toolchains below them. */
export function ProjectsView() {
  const t = useT();
  const walk = usePage((s) => s.projectsWalk);
  const list = usePage((s) => s.projectList);
  const toolchains = usePage((s) => s.toolchainList);
  const scan = usePage((s) => s.scanProjects);
  const cancel = usePage((s) => s.cancelProjectsScan);
  if (walk.running) {
    const text = walk.percent !== null ? t('projects.measuring') : t('projects.walking', { count: walk.walked });
    return <WalkProgress walk={walk} text={text} onCancel={() => void cancel()} />;
  }
  if (list !== null) return <Found list={list} toolchains={toolchains ?? []} />;
  const said = walk.outcome === 'cancelled' ? 'projects.cancelled' : walk.outcome === 'failed' ? 'projects.failed' : 'projects.intro';
  return <WalkIdle walk={walk} said={t(said)} button={t('projects.scanButton')} onStart={() => void scan()} />;
}
