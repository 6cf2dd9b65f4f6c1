import { useT } from '../../hooks';
import { usePage } from '../../store';

/** A card's button that moves its picked items; there is none while nothing is picked or a move runs. */
export function MovePickedButton({ count, onPress }: { count: number; onPress: () => void }) {
  const t = useT();
  const moving = usePage((s) => s.moveRunning);
  if (count === 0 || moving) return null;
  return (
    <button type="button" className="button primary wide" onClick={onPress}>
      {t('scan.deleteSelected', { count })}
    </button>
  );
}
