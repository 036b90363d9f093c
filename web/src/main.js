import { createApp } from 'vue';
import { createPinia } from 'pinia';
import piniaPluginPersistedstate from 'pinia-plugin-persistedstate';
import App from './App.vue';
import { i18n } from './locales';
import { createVuetifyInstance } from './plugins/vuetify';
import router from './router';
import { usePermissionStore } from './stores/permission';
import { useRotationStore } from './stores/rotation';
import { initSystemEnv } from './utils/systemEnv';
import './styles/fonts.css';
import './styles/text.css';

const app = createApp(App);
const pinia = createPinia();
pinia.use(piniaPluginPersistedstate);
app.use(i18n);
app.use(pinia);
app.use(createVuetifyInstance());

const permission = usePermissionStore();
const rotation = useRotationStore();

initSystemEnv();
rotation.init();

// The first navigation waits until the stored token has been examined (and
// refreshed when close to expiry). A failed refresh is logged and the page
// starts all the same, so that a down account service leaves no blank page.
permission
  .getPermission()
  .catch((error) => console.error('getPermission', error))
  .finally(() => {
    app.use(router);
    app.mount('#app');
  });
