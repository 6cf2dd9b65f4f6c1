// The cards only the chat shows: the disk bar, a finished move, and the leftovers of one application. The scan
// list, the orphan card and the usage card belong to the scan feature, which the review tab shows too.
import { MovePickedButton } from '../../features/cleaning/MovePickedButton';
import { Checkbox } from '../../features/scan/Checkbox';
import { SafetyLegend } from '../../features/scan/SafetyLegend';
import { ScanList } from '../../features/scan/ScanList';
import { useCopy, useT } from '../../hooks';
import { formatSize } from '../../lib/format';
import { homeRelative } from '../../lib/pathLabel';
import { usePage } from '../../store';
import type { AppRemnant, AppScanResult, DiskInfo, ScanResult } from '../../types';

/** The shares of the disk bar in whole percent: used without the cleanable part, and the cleanable part. */
export function diskShares(info: DiskInfo, cleanable: number): { used: number; cleanable: number } {
  if (info.total_bytes <= 0) return { used: 0, cleanable: 0 };
  const usedPct = Math.min(100, Math.round((info.used_bytes / info.total_bytes) * 100));
  const cleanPct = Math.min(usedPct, Math.round((cleanable / info.total_bytes) * 100));
  return { used: usedPct - cleanPct, cleanable: cleanPct };
}

export function DiskInfoCard({ info, cleanable }: { info: DiskInfo; cleanable: number }) {
  const t = useT();
  const shares = diskShares(info, cleanable);
  const legend = [
    `${t('disk.used')} ${formatSize(info.used_bytes)}`,
    ...(cleanable > 0 ? [`${t('disk.cleanable')} ${formatSize(cleanable)}`] : []),
    `${t('disk.free')} ${formatSize(info.free_bytes)}`,
  ];
  return (
    <div className="card disk-card">
      <div className="disk-bar" role="img" aria-label={`${t('disk.total', { size: formatSize(info.total_bytes) })}: ${legend.join(', ')}`}>
        <span className="disk-used" style={{ width: `${shares.used}%` }} />
        <span className="disk-cleanable" style={{ width: `${shares.cleanable}%` }} />
      </div>
      <ul className="disk-legend" aria-hidden="true">
        <li>
          <span className="swatch used" />
          {legend[0]}
        </li>
        {cleanable > 0 && (
          <li>
            <span className="swatch cleanable" />
            {legend[1]}
          </li>
        )}
        <li>
          <span className="swatch free" />
          {legend[legend.length - 1]}
        </li>
      </ul>
      <p className="disk-total">{t('disk.total', { size: formatSize(info.total_bytes) })}</p>
    </div>
  );
}

export function DeleteDoneCard({ freed, count }: { freed: number; count: number }) {
  const t = useT();
  return (
    <div className="card done-card">
      <span className="done-mark" aria-hidden="true">
        ✓
      </span>
      {t('chat.deleteCount', { count, size: formatSize(freed) })}
    </div>
  );
}

/** A scan's list as a card; the move button belongs to the newest scan only. */
export function ScanResultsCard({ results }: { results: ScanResult[] }) {
  const current = usePage((s) => s.scanResults === results);
  const selected = usePage((s) => s.selectedPaths.size);
  const offered = usePage((s) => s.pendingDelete);
  const deleteSelected = usePage((s) => s.handleDeleteSelected);
  return (
    <div className="card scan-card">
      <SafetyLegend />
      <ScanList results={results} />
      {current && !offered && <MovePickedButton count={selected} onPress={deleteSelected} />}
    </div>
  );
}

function groupByLocation(remnants: AppRemnant[]): [string, AppRemnant[]][] {
  const groups = new Map<string, AppRemnant[]>();
  for (const r of remnants) groups.set(r.location, [...(groups.get(r.location) ?? []), r]);
  return [...groups];
}

/**
 * Whether a row that cannot be ticked is only listed for the person to know about rather than waiting for an
 * administrator: what lies in their own home (an installed application's settings, their own desktop entries)
 * needs no administrator to remove.
 */
export function listedOnly(remnant: AppRemnant, home: string | null): boolean {
  return remnant.needs_sudo && homeRelative(remnant.path, home).startsWith('~');
}

/** What one application left behind, grouped by place; nothing is preselected, and admin-only items only listed. */
export function RemnantsCard({ result }: { result: AppScanResult }) {
  const t = useT();
  const home = usePage((s) => s.homePath);
  const selected = usePage((s) => s.appSelectedPaths);
  const moving = usePage((s) => s.moveRunning);
  const toggle = usePage((s) => s.toggleAppRemnant);
  const remove = usePage((s) => s.handleDeleteAppRemnants);
  const picked = result.remnants.filter((r) => !r.needs_sudo && selected.has(r.path)).length;
  const commands = result.sudo_commands.join('\n');
  const { copied, copy } = useCopy(commands);
  return (
    <div className="card remnants-card">
      <h3 className="card-title">
        {result.app_name} · {formatSize(result.total_size)}
      </h3>
      {result.bundle_id && <p className="bundle-id">{t('app.bundleId')}: {result.bundle_id}</p>}
      {groupByLocation(result.remnants).map(([location, items]) => (
        <section key={location} className="remnant-group" aria-label={location}>
          <h4 className="remnant-location">{location}</h4>
          <ul className="card-rows">
            {items.map((r) => (
              <li key={r.path} className="card-row remnant-row">
                {r.needs_sudo ? (
                  listedOnly(r, home) ? (
                    <span className="sudo-badge listed">{t('app.listedBadge')}</span>
                  ) : (
                    <span className="sudo-badge">{t('app.sudoBadge')}</span>
                  )
                ) : (
                  <Checkbox
                    state={selected.has(r.path) ? 'checked' : 'unchecked'}
                    disabled={moving}
                    aria-label={r.description}
                    onChange={() => toggle(r.path)}
                  />
                )}
                <span className="remnant-desc" title={r.path}>
                  {r.description}
                </span>
                {r.size_bytes > 0 && <span className="size">{formatSize(r.size_bytes)}</span>}
              </li>
            ))}
          </ul>
        </section>
      ))}
      <MovePickedButton count={picked} onPress={() => void remove(result)} />
      {result.sudo_commands.length > 0 && (
        <div className="sudo-commands">
          <span className="hint">{t('app.sudoLabel')}</span>
          <pre>{commands}</pre>
          <button type="button" className="button small secondary" onClick={copy}>
            {copied ? '✓ ' : ''}
            {t('app.sudoCopy')}
          </button>
        </div>
      )}
    </div>
  );
}
