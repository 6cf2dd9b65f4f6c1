import { fireEvent, render, screen } from '@testing-library/react';
import { describe, expect, it } from 'vitest';
import { usePage } from '../../store';
import { fakeBridge } from '../../test/fakeBridge';
import { en } from '../../test/fixtures';
import { freshPageForEachTest } from '../../test/page';
import { AccountGroup } from './AccountGroup';

freshPageForEachTest();

describe('account group', () => {
  it.each([
    [{ kind: 'local', model: 'qwen2.5-7b' }, en('settings.localModel', { model: 'qwen2.5-7b' })],
    [{ kind: 'service', model: 'deepseek-chat' }, null],
  ])('with the chat backend %j says which model answers: %s', async (backend, line) => {
    fakeBridge({ get_chat_backend: () => backend });
    await usePage.getState().loadChatBackend();
    render(<AccountGroup />);
    expect(screen.getByRole('button', { name: en('onboard.googleLogin') })).toBeTruthy();
    if (line) expect(screen.getByText(line)).toBeTruthy();
    else expect(screen.queryByText(/qwen|deepseek/)).toBeNull();
  });

  it('shows the signed-in account, "Signed in" for an empty e-mail, and the Google button again after signing out', async () => {
    fakeBridge({ logout: () => null });
    usePage.setState({ authLoading: false, authState: { is_authenticated: true, user_id: 'u', email: '', display_name: null } });
    render(<AccountGroup />);
    expect(screen.getByText(en('settings.loggedIn'))).toBeTruthy();
    fireEvent.click(screen.getByRole('button', { name: en('settings.logout') }));
    expect(await screen.findByRole('button', { name: en('onboard.googleLogin') })).toBeTruthy();
  });
});
