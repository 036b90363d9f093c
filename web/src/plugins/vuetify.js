import 'vuetify/styles';
import '@mdi/font/css/materialdesignicons.css';
import { createVuetify } from 'vuetify';
import * as components from 'vuetify/components';
import * as directives from 'vuetify/directives';
import { aliases, mdi } from 'vuetify/iconsets/mdi';

export const THEME_NAME = 'myCustomDarkTheme';

const myCustomDarkTheme = {
  dark: false,
  colors: {
    surface: '#fff',
    'font-color-1': '#170F49',
    'font-color-2': '#6E56CF',
    'font-color-3': '#AF86E2',
    'font-color-4': '#6F6C90',
    'bg-color-1': '#fff',
    'linear-gradient-start-bg': '#B34DFA',
    'linear-gradient-end-bg': '#3C49DE',
    'linear-gradient-start-text': '#B560F2',
    'linear-gradient-end-text': '#3348DB',
  },
};

// One instance per application: the message toast mounts its own small app
// and installs a fresh instance with the same theme.
export function createVuetifyInstance() {
  return createVuetify({
    components,
    directives,
    theme: {
      defaultTheme: THEME_NAME,
      themes: { [THEME_NAME]: myCustomDarkTheme },
    },
    icons: { defaultSet: 'mdi', aliases, sets: { mdi } },
  });
}
