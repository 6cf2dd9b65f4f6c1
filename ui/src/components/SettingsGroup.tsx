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

/** The chips of a switch. */
export const OFF_ON: { value: boolean; label: string }[] = [
  { value: false, label: 'OFF' },
  { value: true, label: 'ON' },
];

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

/** A group that is one row of chips. */
export function ChoiceGroup<T extends string | number | boolean>(props: {
  id: string;
  title: string;
  options: { value: T; label: string }[];
  current: T;
  onPick: (value: T) => void;
}) {
  return (
    <SettingsGroup title={props.title} id={props.id}>
      <Choices labelledBy={props.id} options={props.options} current={props.current} onPick={props.onPick} />
    </SettingsGroup>
  );
}
