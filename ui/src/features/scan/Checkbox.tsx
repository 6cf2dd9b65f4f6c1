import type { InputHTMLAttributes } from 'react';
import type { CheckState } from './scanGroups';

type Props = Omit<InputHTMLAttributes<HTMLInputElement>, 'type' | 'checked'> & { state: CheckState };

// One ref function per look, so a re-rendered checkbox keeps its ref instead of being detached and attached again.
const markMixed = (el: HTMLInputElement | null) => {
  if (el) el.indeterminate = true;
};
const markWhole = (el: HTMLInputElement | null) => {
  if (el) el.indeterminate = false;
};

/** A native checkbox with a third, partly-checked state (the indeterminate look, exposed as mixed). */
export function Checkbox({ state, ...rest }: Props) {
  const mixed = state === 'mixed';
  return (
    <input
      ref={mixed ? markMixed : markWhole}
      type="checkbox"
      className="checkbox"
      checked={state === 'checked'}
      aria-checked={mixed ? 'mixed' : undefined}
      {...rest}
    />
  );
}
