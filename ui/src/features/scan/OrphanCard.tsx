import { useT } from '../../hooks';
import { formatSize } from '../../lib/format';
import { totalSize } from '../../lib/sizes';
import { usePage } from '../../store';
import type { OrphanedApp } from '../../types';
import { MovePickedButton } from '../cleaning/MovePickedButton';
import { Checkbox } from './Checkbox';

/** Data left by removed applications, picked per application; nothing is preselected. */
export function OrphanCard({ apps }: { apps: OrphanedApp[] }) {
  const t = useT();
  const selected = usePage((s) => s.orphanSelectedApps);
  const moving = usePage((s) => s.moveRunning);
  const toggle = usePage((s) => s.toggleOrphan);
  const toggleAll = usePage((s) => s.toggleAllOrphans);
  const remove = usePage((s) => s.handleDeleteOrphans);
  const total = totalSize(apps, 'total_size');
  const picked = apps.filter((a) => selected.has(a.app_name)).length;
  const allState = picked === 0 ? 'unchecked' : picked === apps.length ? 'checked' : 'mixed';
  return (
    <div className="card orphan-card">
      <h3 className="card-title">{t('orphan.count', { count: apps.length, size: formatSize(total) })}</h3>
      <label className="select-all">
        <Checkbox state={allState} onChange={() => toggleAll(apps)} disabled={moving} />
        {t('orphan.selectAll')}
      </label>
      <ul className="card-rows">
        {apps.map((app) => (
          <li key={app.app_name} className="card-row">
            <label className="orphan-label">
              <Checkbox
                state={selected.has(app.app_name) ? 'checked' : 'unchecked'}
                onChange={() => toggle(app.app_name)}
                disabled={moving}
              />
              <span className="orphan-name">{app.app_name}</span>
            </label>
            <ul className="orphan-paths">
              {app.paths.map((p) => (
                <li key={p}>{p}</li>
              ))}
            </ul>
            <p className="orphan-meta">
              {t('orphan.locations', { count: app.paths.length })} / {formatSize(app.total_size)}
            </p>
          </li>
        ))}
      </ul>
      <MovePickedButton count={picked} onPress={() => void remove(apps)} />
    </div>
  );
}
