import type { ReactNode } from 'react';

/** One titled group of the settings tab; the features' groups use it too. */
export function SettingsGroup({ title, id, children }: { title: string; id: string; children: ReactNode }) {
  return (
    <section className="settings-group" aria-labelledby={id}>
      <h2 id={id}>{title}</h2>
      {children}
    </section>
  );
}

/** A row of chips, one of which is pressed. */
export function Choices<T extends string | number | boolean>(props: {
  options: { value: T; label: string }[];
  current: T;
  onPick: (value: T) => void;
  labelledBy: string;
}) {
  return (
    <div className="choices" role="group" aria-labelledby={props.labelledBy}>
      {props.options.map((o) => (
        <button
          key={String(o.value)}
          type="button"
          className={o.value === props.current ? 'chip active' : 'chip'}
          aria-pressed={o.value === props.current}
          onClick={() => props.onPick(o.value)}
        >
          {o.label}
        </button>
      ))}
    </div>
  );
}
