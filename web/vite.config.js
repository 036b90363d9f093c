import { fileURLToPath, URL } from 'node:url';
import { defineConfig } from 'vite';
import vue from '@vitejs/plugin-vue';
import cjkFonts from './tools/cjk-fonts.js';

const here = (p) => fileURLToPath(new URL(p, import.meta.url));
const NOTO = '/usr/share/fonts/opentype/noto';

export default defineConfig({
  plugins: [
    vue(),
    cjkFonts({
      sources: [here('./src'), here('./index.html')],
      fonts: [
        // Noto Sans CJK SC is the Source Han Sans design; face 2 of the
        // collections is the Simplified Chinese one.
        {
          fileName: 'fonts/SourceHanSansCN-Medium.ttf',
          source: `${NOTO}/NotoSansCJK-Medium.ttc`,
          fontNumber: 2,
          package: 'fonts-noto-cjk-extra',
        },
        // The heavy display face of slogans, titles and the logo text.
        {
          fileName: 'fonts/alimamashuheiti.ttf',
          source: `${NOTO}/NotoSansCJK-Black.ttc`,
          fontNumber: 2,
          package: 'fonts-noto-cjk-extra',
        },
      ],
    }),
  ],
  // vue-i18n runs in composition mode only; its legacy API and devtools hooks stay out.
  define: {
    __VUE_I18N_FULL_INSTALL__: true,
    __VUE_I18N_LEGACY_API__: false,
    __INTLIFY_PROD_DEVTOOLS__: false,
  },
  resolve: {
    alias: { '@': here('./src') },
  },
  build: {
    chunkSizeWarningLimit: 2048,
  },
  test: {
    environment: 'jsdom',
    include: ['tests/unit/**/*.test.js'],
    restoreMocks: true,
    // Vuetify's modules import their style sheets; let Vite handle them.
    server: { deps: { inline: ['vuetify'] } },
  },
});
