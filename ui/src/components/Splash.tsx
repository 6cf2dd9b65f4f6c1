import { useT } from '../hooks';
import { Mascot } from './Mascot';

export function Splash() {
  const t = useT();
  return (
    <main className="splash" aria-busy="true">
      <Mascot size={160} floating />
      <h1 className="splash-name">{t('character.name')}</h1>
    </main>
  );
}
