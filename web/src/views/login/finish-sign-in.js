import { useRouter } from 'vue-router';
import { useLoginToken } from '@/stores/loginToken';
import { goToRemoteApp } from '@/utils/remote-app';

// The end of every successful sign-in: the token is stored, then the page leaves
// for the remote application ("DEV2"), on the next render tick or `delay` ms later.
// Call from a page's setup; the returned function resolves once the token is stored.
export function useFinishSignIn() {
  const router = useRouter();
  const loginToken = useLoginToken();
  return async function finishSignIn(token, { delay = 0 } = {}) {
    await loginToken.setLoginToken(token);
    if (delay > 0) setTimeout(() => goToRemoteApp(router), delay);
    else goToRemoteApp(router);
  };
}
