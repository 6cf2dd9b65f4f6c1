import { act, cleanup, render, screen } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it } from 'vitest';
import { resetPage, usePage } from '../../store';
import { ChatTab } from './ChatTab';

beforeEach(() => {
  localStorage.clear();
  localStorage.setItem('appLanguage', 'en');
  localStorage.setItem('onboarded', '1');
  resetPage();
});

afterEach(cleanup);

describe('conversation', () => {
  it('opens with the greeting and names the speaker on her messages only', () => {
    render(<ChatTab />);
    expect(screen.queryAllByRole('listitem')).toHaveLength(0);
    act(() => usePage.getState().greet());
    act(() => usePage.setState((s) => ({ chatMessages: [...s.chatMessages, { type: 'text', from: 'user', text: 'Hi' }] })));
    const rows = screen.getAllByRole('listitem').map((row) => row.textContent);
    expect(rows).toEqual([`Pocavel${usePage.getState().t('chat.greetingNoName')}`, 'Hi']);
  });
});
