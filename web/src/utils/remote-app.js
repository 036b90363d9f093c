import { nextTick } from 'vue';

// "DEV2" is the remote application's route: this router has no such name, so the
// navigation fails and the current page stays. The failure is expected and dropped.
export async function goToRemoteApp(router) {
  await nextTick();
  try {
    await router.push({ name: 'DEV2' });
  } catch {
    // no route named DEV2 in this build
  }
}
