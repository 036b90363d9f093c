import { createI18n } from 'vue-i18n';
import enUS from './en_US';
import zhCN from './zh-CN';
import zhTW from './zh-TW';

export function createTextTables() {
  return createI18n({
    legacy: false,
    globalInjection: true,
    locale: 'zh-CN',
    fallbackLocale: 'en_US',
    missingWarn: false,
    fallbackWarn: false,
    warnHtmlMessage: false,
    messages: {
      en_US: enUS,
      'zh-CN': zhCN,
      'zh-TW': zhTW,
    },
  });
}

export const i18n = createTextTables();
