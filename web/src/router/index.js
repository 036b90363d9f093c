import { createRouter, createWebHistory } from 'vue-router';
import { useLoginToken } from '@/stores/loginToken';
import { routes } from './routes';

const router = createRouter({
  history: createWebHistory('/'),
  routes,
});

// Every navigation makes sure the token store exists (and so has read its
// persisted value) before any view asks for it.
router.beforeEach(() => {
  useLoginToken();
  return true;
});

export default router;
