import { Bubble } from '../../components/Bubble';
import { Mascot } from '../../components/Mascot';
import { useT } from '../../hooks';
import { usePage } from '../../store';

export function ChatTab() {
  const t = useT();
  const messages = usePage((s) => s.chatMessages);
  return (
    <section className="chat-tab">
      <Mascot size={90} floating />
      <ol className="chat-log" aria-live="polite">
        {messages.map((m, i) =>
          m.type === 'text' ? (
            <li key={i} className={m.from === 'user' ? 'chat-row user' : 'chat-row nokira'}>
              {m.from === 'nokira' && <span className="chat-name">{t('character.name')}</span>}
              <Bubble>
                <p className="preline">{m.text}</p>
              </Bubble>
            </li>
          ) : null,
        )}
      </ol>
    </section>
  );
}
