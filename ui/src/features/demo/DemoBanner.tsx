import { useT } from '../../hooks';

/** Says on every screen that what is shown is sample data and that nothing is moved. */
export function DemoBanner() {
  const t = useT();
  return (
    <p className="demo-banner" role="status">
      {t('audit.demoNotice')}
    </p>
  );
}
