import { useEffect, useState, type FormEvent } from 'react';
import { useT } from '../hooks';
import { SignInStatus } from '../features/account/SignInStatus';
import { usePage } from '../store';
import { Bubble } from './Bubble';
import { GoogleButton } from '../features/account/GoogleButton';
import { Mascot } from './Mascot';

/** Whether the chat needs the Google sign-in: null until the native side has said which model answers. */
function useSignInForChat(): boolean | null {
  const backend = usePage((s) => s.chatBackend);
  const [asked, setAsked] = useState(false);
  useEffect(() => {
    let live = true;
    void usePage
      .getState()
      .loadChatBackend()
      .finally(() => live && setAsked(true));
    return () => {
      live = false;
    };
  }, []);
  if (backend) return backend.kind === 'service';
  // Not known (no native side to ask): the sign-in is offered as usual.
  return asked ? true : null;
}

function Welcome() {
  const t = useT();
  const finish = usePage((s) => s.finishOnboarding);
  const backend = usePage((s) => s.chatBackend);
  // With a model server of this computer's own the chat needs no account, so none is asked for.
  const signIn = useSignInForChat();
  return (
    <section className="onboard-step" aria-labelledby="onboard-hello">
      <Mascot size={140} floating />
      <Bubble>
        <p id="onboard-hello" className="bubble-strong">
          {t('onboard.hello')}
        </p>
        <p>{t('onboard.intro')}</p>
        {signIn && <p>{t('onboard.loginPrompt')}</p>}
        {backend?.kind === 'local' && <p>{t('settings.localModel', { model: backend.model })}</p>}
      </Bubble>
      <button type="button" className="button primary wide" onClick={finish}>
        {t(signIn === false ? 'audit.startScanNoAccount' : 'audit.startScan')}
      </button>
      {signIn === false ? (
        <p className="hint">{t('audit.localOnly')}</p>
      ) : (
        signIn && (
          <>
            <p className="hint">{t('audit.localFirst')}</p>
            <GoogleButton />
            <p className="hint">{t('onboard.loginHint')}</p>
            <SignInStatus />
          </>
        )
      )}
    </section>
  );
}

function NameStep() {
  const t = useT();
  const submitName = usePage((s) => s.submitName);
  const [name, setName] = useState(() => usePage.getState().userName);
  const onSubmit = (event: FormEvent) => {
    event.preventDefault();
    submitName(name);
  };
  return (
    <section className="onboard-step" aria-labelledby="onboard-ask">
      <Mascot size={120} />
      <Bubble>
        <p className="bubble-strong">{t('onboard.loginSuccess')}</p>
        <p id="onboard-ask">{t('onboard.askName')}</p>
        <p>{t('onboard.askNamePrompt')}</p>
      </Bubble>
      <form className="name-form" onSubmit={onSubmit}>
        <input
          className="text-input"
          value={name}
          onChange={(e) => setName(e.target.value)}
          placeholder={t('onboard.namePlaceholder')}
          aria-label={t('onboard.namePlaceholder')}
          autoFocus
        />
        <button type="submit" className="button primary" disabled={!name.trim()}>
          {t('onboard.next')}
        </button>
      </form>
    </section>
  );
}

function AccessStep() {
  const t = useT();
  const userName = usePage((s) => s.userName);
  const finish = usePage((s) => s.finishOnboarding);
  const openSettings = usePage((s) => s.openSystemPreferences);
  // Linux asks no permission for folders, so there only the promises remain.
  const asksAccess = usePage((s) => s.homeLayout !== 'xdg');
  return (
    <section className="onboard-step access" aria-labelledby="onboard-access">
      <h1 id="onboard-access" className="step-title">
        {t('onboard.accessTitle', { name: userName || t('header.default') })}
      </h1>
      <div className="info-box">
        {asksAccess && (
          <>
            <h2>
              <span aria-hidden="true">📂 </span>
              {t('onboard.canDoTitle')}
            </h2>
            <ul>
              <li>{t('onboard.canDo1')}</li>
              <li>{t('onboard.canDo2')}</li>
            </ul>
          </>
        )}
        <h2>
          <span aria-hidden="true">🔒 </span>
          {t('onboard.wontDoTitle')}
        </h2>
        <ul>
          <li>{t('onboard.wontDo1')}</li>
          <li>{t('onboard.wontDo2')}</li>
          <li>{t('onboard.wontDo3')}</li>
        </ul>
      </div>
      {asksAccess && (
        <>
          <button type="button" className="button secondary wide" onClick={() => void openSettings()}>
            {t('onboard.openSettings')}
          </button>
          <ol className="steps">
            <li>{t('onboard.step1')}</li>
            <li>{t('onboard.step2')}</li>
            <li>{t('onboard.step3')}</li>
          </ol>
          <p className="hint">{t('onboard.restartNote')}</p>
          <p className="hint">{t('onboard.accessNote')}</p>
        </>
      )}
      <button type="button" className="button primary wide" onClick={finish}>
        {t('onboard.start')}
      </button>
    </section>
  );
}

export function Onboarding() {
  const step = usePage((s) => s.onboardStep);
  return (
    <main className="onboarding">
      {step === 0 && <Welcome />}
      {step === 1 && <NameStep />}
      {step === 2 && <AccessStep />}
    </main>
  );
}
