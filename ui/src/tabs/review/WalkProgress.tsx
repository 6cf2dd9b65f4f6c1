import { Bubble } from '../../components/Bubble';
import { Mascot } from '../../components/Mascot';
import { ProgressBar } from '../../components/ProgressBar';
import { useT } from '../../hooks';
import type { WalkState } from './longScan';

/** A running walk: what it does, its bar (moving without a figure until the native side gives one) and Cancel. */
export function WalkProgress({ walk, text, detail, onCancel }: { walk: WalkState; text: string; detail?: string; onCancel(): void }) {
  const t = useT();
  return (
    <div className="review-body">
      <Mascot size={110} floating />
      <Bubble live>
        <p>{text}</p>
        {detail && <p className="hint">{detail}</p>}
      </Bubble>
      <ProgressBar percent={walk.percent} label={text} />
      <button type="button" className="button secondary" disabled={walk.cancelling} onClick={onCancel}>
        {walk.cancelling ? t('scan.cancelling') : t('scan.cancel')}
      </button>
    </div>
  );
}

/** Before a walk, or after one that was cancelled or failed: what the mascot says, and the button that starts it. */
export function WalkIdle({ walk, said, button, onStart }: { walk: WalkState; said: string; button: string; onStart(): void }) {
  const failed = walk.outcome === 'failed';
  return (
    <div className="review-body">
      <Mascot size={110} />
      <div role={failed ? 'alert' : undefined}>
        <Bubble live={!failed}>
          <p>{said}</p>
        </Bubble>
      </div>
      <button type="button" className="button primary" onClick={onStart}>
        {button}
      </button>
    </div>
  );
}
