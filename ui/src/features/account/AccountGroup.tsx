import { SettingsGroup } from '../../components/SettingsGroup';
import { useT } from '../../hooks';
import { SignInStatus } from './SignInStatus';
import { usePage } from '../../store';
import { GoogleButton } from './GoogleButton';

/** The Google account: who is signed in, or the sign-in button; and which model answers when it is a local one. */
export function AccountGroup() {
  const t = useT();
  const auth = usePage((s) => s.authState);
  const logout = usePage((s) => s.logout);
  const backend = usePage((s) => s.chatBackend);
  return (
    <SettingsGroup title="Google" id="settings-account">
      {auth.is_authenticated ? (
        <div className="row">
          <span className="account-email">{auth.email || t('settings.loggedIn')}</span>
          <button type="button" className="button secondary small" onClick={() => void logout()}>
            {t('settings.logout')}
          </button>
        </div>
      ) : (
        <GoogleButton small />
      )}
      <SignInStatus />
      {backend?.kind === 'local' && <p className="hint">{t('settings.localModel', { model: backend.model })}</p>}
    </SettingsGroup>
  );
}
