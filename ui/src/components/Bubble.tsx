import type { ReactNode } from 'react';

/** A speech bubble of the mascot. Line breaks inside the text are kept. */
export function Bubble({ children, live = false }: { children: ReactNode; live?: boolean }) {
  return (
    <div className="bubble" aria-live={live ? 'polite' : undefined}>
      {children}
    </div>
  );
}
