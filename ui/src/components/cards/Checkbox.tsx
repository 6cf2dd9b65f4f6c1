import type { InputHTMLAttributes } from 'react';
import type { CheckState } from './scanGroups';

type Props = Omit<InputHTMLAttributes<HTMLInputElement>, 'type' | 'checked'> & { state: CheckState };

/** A native checkbox with a third, partly-checked state (the indeterminate look, exposed as mixed). */
export function Checkbox({ state, ...rest }: Props) {
  const mixed = state === 'mixed';
  return (
    <input
      ref={(el) => {
        if (el) el.indeterminate = mixed;
      }}
      type="checkbox"
      className="checkbox"
      checked={state === 'checked'}
      aria-checked={mixed ? 'mixed' : undefined}
      {...rest}
    />
  );
}
