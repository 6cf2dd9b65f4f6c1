import { useEffect, useRef, type KeyboardEvent, type ReactNode } from 'react';
import { Bubble } from '../../components/Bubble';
import { OrphanCard } from '../../features/scan/OrphanCard';
import { UsageCard } from '../../features/scan/UsageCard';
import { Mascot } from '../../components/Mascot';
import { useShowText, useT } from '../../hooks';
import type { MessageKey } from '../../i18n';
import { COMPOSITION_DEBOUNCE } from '../../lib/constants';
import { usePage, type ChatMessage } from '../../store';
import { DeleteDoneCard, DiskInfoCard, RemnantsCard, ScanResultsCard } from './ChatCards';
import { quickReplyIndex } from './messages';
import { MascotText } from './MascotText';
import './chat.css';
import { Dots } from '../../components/Dots';

function QuickReplies({ keys, onPick }: { keys: string[]; onPick: (key: string) => void }) {
  const t = useT();
  return (
    <div className="quick-replies" role="group" aria-label={t('chat.quickReplies')}>
      {keys.map((key) => (
        <button key={key} type="button" className="button small secondary quick-reply" onClick={() => onPick(key)}>
          {t(key as MessageKey)}
        </button>
      ))}
    </div>
  );
}

type CardMessage = Exclude<ChatMessage, { type: 'text' }>;

/** The card each message that is no bubble shows. */
const CARDS: { [K in CardMessage['type']]: (message: Extract<CardMessage, { type: K }>) => ReactNode } = {
  'scan-results': (m) => <ScanResultsCard results={m.results} />,
  'disk-info': (m) => <DiskInfoCard info={m.info} cleanable={m.cleanable} />,
  'delete-done': (m) => <DeleteDoneCard freed={m.freed} count={m.count} />,
  'app-remnants': (m) => <RemnantsCard result={m.result} />,
  'orphaned-apps': (m) => <OrphanCard apps={m.apps} />,
  'app-usage': (m) => <UsageCard apps={m.apps} />,
};

function Message({ message, replies, onPick }: { message: ChatMessage; replies: boolean; onPick: (key: string) => void }) {
  const t = useT();
  const show = useShowText();
  if (message.type !== 'text') {
    const card = CARDS[message.type] as (message: CardMessage) => ReactNode;
    return <li className="chat-row card-row-wide">{card(message)}</li>;
  }
  if (message.from === 'user') {
    return (
      <li className="chat-row user">
        <div className="user-bubble preline">{message.says ? show(message.says) : message.text}</div>
      </li>
    );
  }
  return (
    <li className="chat-row nokira">
      <span className="chat-name">{t('character.name')}</span>
      <Bubble>
        <MascotText text={message.says ? show(message.says) : message.text} />
      </Bubble>
      {/* The answers offered belong to the bubble they answer. */}
      {replies && message.quickReplies && <QuickReplies keys={message.quickReplies.map((q) => q.key)} onPick={onPick} />}
    </li>
  );
}

/** Enter sends, but never the Enter that ends an input method's composition, nor one just after it. */
export function useSendOnEnter(send: () => void) {
  const composing = useRef(false);
  const endedAt = useRef(Number.NEGATIVE_INFINITY);
  return {
    onCompositionStart: () => {
      composing.current = true;
    },
    onCompositionEnd: () => {
      composing.current = false;
      endedAt.current = Date.now();
    },
    onKeyDown: (event: KeyboardEvent<HTMLInputElement>) => {
      if (event.key !== 'Enter' || event.shiftKey) return;
      const native = event.nativeEvent;
      if (native.isComposing || native.keyCode === 229 || composing.current) return;
      if (Date.now() - endedAt.current < COMPOSITION_DEBOUNCE) return;
      event.preventDefault();
      send();
    },
  };
}

export function ChatTab() {
  const t = useT();
  const messages = usePage((s) => s.chatMessages);
  const isTyping = usePage((s) => s.isTyping);
  const input = usePage((s) => s.chatInput);
  const busy = usePage((s) => s.scanning || s.isTyping || s.moveRunning);
  const { setChatInput, handleSendChat, handleQuickReply, handleClearChat } = usePage.getState();
  const inputRef = useRef<HTMLInputElement>(null);
  const endRef = useRef<HTMLDivElement>(null);
  const repliesAt = isTyping ? -1 : quickReplyIndex(messages);

  useEffect(() => {
    void usePage.getState().loadChatBackend();
  }, []);

  useEffect(() => {
    endRef.current?.scrollIntoView?.({ behavior: 'smooth', block: 'end' });
  }, [messages.length, isTyping]);

  // The field keeps the focus after a turn, so a conversation goes on from the keyboard.
  const send = () => {
    void handleSendChat();
    inputRef.current?.focus();
  };
  const pick = (key: string) => {
    void handleQuickReply(key);
    inputRef.current?.focus();
  };
  const enter = useSendOnEnter(send);

  return (
    <section className="chat-tab">
      <Mascot size={90} floating />
      <ol className="chat-log" aria-label={t('chat.conversation')} aria-live="polite" aria-relevant="additions">
        {messages.map((m, i) => (
          <Message key={i} message={m} replies={i === repliesAt} onPick={pick} />
        ))}
        {isTyping && (
          <li className="chat-row nokira">
            <span className="chat-name">{t('character.name')}</span>
            <Bubble>
              <p className="thinking" role="status">
                {t('chat.thinking')}
                <Dots />
              </p>
            </Bubble>
          </li>
        )}
      </ol>
      {/* No form: a form would also submit on the Enter that ends an input method's composition. */}
      <div className="chat-input-row">
        <button type="button" className="chat-clear" title={t('chat.clearTitle')} aria-label={t('chat.clearTitle')} onClick={handleClearChat}>
          <svg viewBox="0 0 24 24" width="20" height="20" aria-hidden="true" focusable="false">
            <path
              fill="currentColor"
              d="M9 3h6l1 2h4v2H4V5h4l1-2Zm-3 6h12l-1 12H7L6 9Zm4 2v8h1.5v-8H10Zm3.5 0v8H15v-8h-1.5Z"
            />
          </svg>
        </button>
        <input
          ref={inputRef}
          className="chat-input"
          type="text"
          value={input}
          placeholder={t('chat.placeholder')}
          aria-label={t('chat.placeholder')}
          enterKeyHint="send"
          onChange={(event) => setChatInput(event.target.value)}
          {...enter}
        />
        <button type="button" className="chat-send" aria-label={t('chat.send')} title={t('chat.send')} disabled={busy || input.trim() === ''} onClick={send}>
          →
        </button>
      </div>
      {/* Below the input row, so scrolling here shows the newest message above the row, not under it. */}
      <div ref={endRef} />
    </section>
  );
}
