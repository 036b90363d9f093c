import { isInShell } from '@/api/native';
import { useAppInfoStore } from '@/stores/appInfo';

// Inside the shell the home page is the remote application's "DEV2" route,
// which this router does not define: the navigation fails and the view stays.
function homeGuard() {
  if (isInShell()) return { name: 'DEV2' };
  return true;
}

// Runs whenever "login" itself is the target, also from one of its own
// children (where an enter guard on the parent would not run again).
function loginRedirect(to) {
  if (useAppInfoStore().isI18nVersion) return { name: 'login-signin', query: to.query };
  // An explicit empty query: a redirect otherwise carries the old one along.
  return { name: 'login-signin-cn', query: {} };
}

export const routes = [
  { path: '/', redirect: { name: 'Home' } },
  {
    path: '/',
    alias: '/Home',
    name: 'Home',
    beforeEnter: homeGuard,
    component: () => import('@/views/home/index.vue'),
  },
  {
    path: '/login',
    name: 'login',
    redirect: loginRedirect,
    component: () => import('@/views/login/entry.vue'),
    children: [
      { path: 'signin-cn', name: 'login-signin-cn', component: () => import('@/views/login/signin-cn.vue') },
      { path: 'signin', name: 'login-signin', component: () => import('@/views/login/signin-i18n.vue') },
      { path: 'signup', name: 'login-signup', component: () => import('@/views/login/signup-i18n.vue') },
      {
        path: 'forget-password',
        name: 'login-forget-password',
        component: () => import('@/views/login/forget-password-i18n.vue'),
      },
    ],
  },
  {
    path: '/document',
    redirect: '/document/policy',
    component: () => import('@/views/document/index.vue'),
    children: [{ path: 'policy', name: 'document-policy', component: () => import('@/views/document/md.vue') }],
  },
];
