import { Fragment } from 'react';

const BULLETS = ['・', '-', '→', '●', '▶'];

export type MascotLine = { kind: 'empty' } | { kind: 'text' | 'bullet'; parts: { text: string; highlight: boolean }[] };

/** Splits a mascot message into lines: empty lines stay, bullet lines are marked, 「quoted」 parts are highlighted. */
export function mascotLines(text: string): MascotLine[] {
  return text.split('\n').map((line) => {
    if (line.trim() === '') return { kind: 'empty' };
    const parts = line
      .split(/(「[^」]*」)/)
      .filter((part) => part !== '')
      .map((part) => ({ text: part, highlight: part.startsWith('「') && part.endsWith('」') }));
    return { kind: BULLETS.includes(line.trimStart().charAt(0)) ? 'bullet' : 'text', parts };
  });
}

export function MascotText({ text }: { text: string }) {
  return (
    <div className="mascot-text">
      {mascotLines(text).map((line, i) =>
        line.kind === 'empty' ? (
          <p key={i} className="empty-line" aria-hidden="true" />
        ) : (
          <p key={i} className={line.kind === 'bullet' ? 'bullet-line' : undefined}>
            {line.parts.map((part, j) =>
              part.highlight ? (
                <mark key={j} className="quoted">
                  {part.text}
                </mark>
              ) : (
                <Fragment key={j}>{part.text}</Fragment>
              ),
            )}
          </p>
        ),
      )}
    </div>
  );
}
