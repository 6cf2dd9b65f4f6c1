import { useEffect, useRef, type InputHTMLAttributes } from 'react';
import type { CheckState } from './scanGroups';

type Props = Omit<InputHTMLAttributes<HTMLInputElement>, 'type' | 'checked'> & { state: CheckState };

/** A native checkbox with a third, partly-checked state (the indeterminate look, exposed as mixed). */
export function Checkbox({ state, ...rest }: Props) {
  const ref = useRef<HTMLInputElement>(null);
  useEffect(() => {
    if (ref.current) ref.current.indeterminate = state === 'mixed';
  }, [state]);
  return (
    <input
      ref={ref}
      type="checkbox"
      className="checkbox"
      checked={state === 'checked'}
      aria-checked={state === 'mixed' ? 'mixed' : undefined}
      {...rest}
    />
  );
}
