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

// Vuetify writes its theme into a <style> element, which the local origin's
// policy refuses (it allows no inline styles). Given a document head service,
// it hands the theme to that instead; this one puts it into a constructed
// style sheet, which the policy does not govern. Every app shares the sheet.
let themeSheet = null;

function themeHead() {
  if (typeof document === 'undefined' || typeof CSSStyleSheet === 'undefined') return null;
  if (!('replaceSync' in CSSStyleSheet.prototype) || !('adoptedStyleSheets' in document)) return null;
  const apply = (getHead) => {
    if (!themeSheet) {
      themeSheet = new CSSStyleSheet();
      document.adoptedStyleSheets = [...document.adoptedStyleSheets, themeSheet];
    }
    themeSheet.replaceSync(getHead().style.map((style) => style.textContent).join('\n'));
  };
  return {
    push(getHead) {
      apply(getHead);
      return { patch: apply };
    },
  };
}

// One instance per application: the message toast mounts its own small app
// and installs a fresh instance with the same theme.
export function createVuetifyInstance() {
  const vuetify = createVuetify({
    components,
    directives,
    theme: {
      defaultTheme: THEME_NAME,
      themes: { [THEME_NAME]: myCustomDarkTheme },
    },
    icons: { defaultSet: 'mdi', aliases, sets: { mdi } },
  });
  return {
    install(app) {
      const head = themeHead();
      if (head && !app._context.provides.usehead) app.provide('usehead', head);
      app.use(vuetify);
    },
  };
}
