import { act, fireEvent, render, screen } from '@testing-library/react';
import { describe, expect, it, vi } from 'vitest';
import { usePage } from '../../store';
import { ChatTab } from './ChatTab';
import { freshPageForEachTest } from '../../test/page';

freshPageForEachTest({ onboarded: '1' });

describe('conversation', () => {
  it('opens with the greeting and names the speaker on her messages only', () => {
    render(<ChatTab />);
    expect(screen.queryAllByRole('listitem')).toHaveLength(0);
    act(() => usePage.getState().greet());
    act(() => usePage.setState((s) => ({ chatMessages: [...s.chatMessages, { type: 'text', from: 'user', text: 'Hi' }] })));
    const rows = screen.getAllByRole('listitem').map((row) => row.textContent ?? '');
    expect(rows).toHaveLength(2);
    // Her quick replies sit in her message's row, under the bubble.
    expect(rows[0]).toMatch(new RegExp(`^Pocavel${usePage.getState().t('chat.greetingNoName')}`));
    expect(rows[1]).toBe('Hi');
  });
});

describe('chat screen', () => {
  const ask = (text: string, keys: string[]) => ({ type: 'text' as const, from: 'nokira' as const, text, quickReplies: keys.map((key) => ({ key })) });

  it('offers quick replies under the newest mascot bubble only, and none while she answers', () => {
    act(() => usePage.setState({ chatMessages: [ask('one', ['qr.clean']), { type: 'text', from: 'user', text: 'x' }, ask('two', ['qr.thanks', 'qr.retry'])] }));
    render(<ChatTab />);
    const group = screen.getByRole('group', { name: 'Quick replies' });
    expect([...group.querySelectorAll('button')].map((b) => b.textContent)).toEqual(['Thanks!', 'Try again']);
    expect(screen.queryByRole('button', { name: 'Clean up' })).toBeNull();
    act(() => usePage.setState({ isTyping: true }));
    expect(screen.queryByRole('group', { name: 'Quick replies' })).toBeNull();
    expect(screen.getByRole('status').textContent).toContain('Thinking...');
  });

  it('renders her lines: empty lines kept, bullets marked, 「quoted」 parts highlighted; user text as typed', () => {
    act(() =>
      usePage.setState({
        chatMessages: [
          { type: 'text', from: 'nokira', text: 'Open 「Settings」 now\n\n  ・first\n→ second' },
          { type: 'text', from: 'user', text: '・not a bullet 「x」' },
        ],
      }),
    );
    const { container } = render(<ChatTab />);
    const lines = [...container.querySelectorAll('.mascot-text p')];
    expect(lines.map((p) => [p.className, p.textContent])).toEqual([
      ['', 'Open 「Settings」 now'],
      ['empty-line', ''],
      ['bullet-line', '  ・first'],
      ['bullet-line', '→ second'],
    ]);
    expect(container.querySelector('.mascot-text mark')?.textContent).toBe('「Settings」');
    expect(container.querySelector('.user-bubble')?.textContent).toBe('・not a bullet 「x」');
  });

  it('sends on Enter and keeps the focus in the field, but never on an input method\'s Enter', async () => {
    const send = vi.fn(async () => {});
    act(() => usePage.setState({ handleSendChat: send }));
    render(<ChatTab />);
    const field = screen.getByRole('textbox', { name: 'Ask Pocavel anything...' });
    fireEvent.input(field, { target: { value: 'こんにちは' } });
    fireEvent.keyDown(field, { key: 'Enter', isComposing: true });
    fireEvent.keyDown(field, { key: 'Enter', keyCode: 229 });
    fireEvent.compositionStart(field);
    fireEvent.keyDown(field, { key: 'Enter' });
    fireEvent.compositionEnd(field);
    fireEvent.keyDown(field, { key: 'Enter' }); // the Enter that ended the composition, just after it
    expect(send).not.toHaveBeenCalled();
    await new Promise((resolve) => setTimeout(resolve, 60));
    fireEvent.keyDown(field, { key: 'Enter' });
    expect(send).toHaveBeenCalledTimes(1);
    fireEvent.click(screen.getByRole('button', { name: 'Send' }));
    expect(send).toHaveBeenCalledTimes(2);
    expect(document.activeElement).toBe(field);
  });
});
