import { describe, expect, it, vi } from 'vitest';
import { createTextTables } from '@/locales';
import enUS from '@/locales/en_US';
import zhCN from '@/locales/zh-CN';

function leafKeys(table, prefix = '') {
  return Object.entries(table).flatMap(([key, value]) =>
    value && typeof value === 'object' && !Array.isArray(value) ? leafKeys(value, `${prefix}${key}.`) : [`${prefix}${key}`],
  );
}

const ONLY_IN_EN = ['home.interviewerQuest1', 'home.interviewerQuest2', 'home.referenceAnswer1'];

// Keys the pages read; each must be in both tables.
const PAGE_KEYS = [
  'login.welcome',
  'login.productName',
  'captchaDialog.title',
  'captchaDialog.confirm',
  'captchaDialog.enterNumber',
  'captchaDialog.enterSixDigits',
  'message.notifications',
  'home.signIn',
  'home.joinNow',
  'home.emilInputHolder',
  'home.emilInputBtn',
  'home.privacyDesc',
  'home.privacyStrength',
  'home.downloadBtn',
  'home.gimmickText',
  'home.gimmickTipsText',
  'home.interviewTitle',
  'home.answerTitle',
  'home.interviewDesc',
  'home.issueTitle',
  'home.whatToGetTitle',
  ...[1, 2, 3, 4].flatMap((n) => [`home.whatToGet${n}Title`, `home.whatToGet${n}subTitle`]),
  'home.coreFeaturesTitle',
  ...[1, 2, 3].flatMap((n) => [`home.coreFeatures${n}Title`, `home.coreFeatures${n}content`]),
  'home.userInstructionsTitle',
  'home.userInstructionsStepTitle',
  ...[1, 2, 3, 4, 5].flatMap((n) => [`home.userInstructions${n}Title`, `home.userInstructions${n}Desc`]),
  'carousel',
];

describe('text tables', () => {
  it('zh-CN has the keys of en_US except the three English-only ones', () => {
    const en = leafKeys(enUS);
    expect(leafKeys(zhCN).sort()).toEqual(en.filter((k) => !ONLY_IN_EN.includes(k)).sort());
    expect(en).toEqual(expect.arrayContaining(ONLY_IN_EN));
    expect(en).toHaveLength(183);
  });

  it('has every key the pages read in both tables', () => {
    for (const table of [enUS, zhCN]) expect(leafKeys(table)).toEqual(expect.arrayContaining(PAGE_KEYS));
  });

  it('shows zh-CN, and en_US for keys zh-CN lacks', () => {
    const { t } = createTextTables().global;
    expect(t('captchaDialog.title')).toBe('请输入图片中的数字');
    expect(t('login.productName')).toBe('Quillora');
    expect(t('login.welcome')).toBe('');
    expect(t('home.interviewerQuest1')).toBe(enUS.home.interviewerQuest1);
  });

  it('returns the key of a text neither table has, with no console output', () => {
    const spies = ['log', 'warn', 'error', 'info', 'debug'].map((m) => vi.spyOn(console, m));
    const { t } = createTextTables().global;
    expect(t('home.noSuchKey')).toBe('home.noSuchKey');
    expect(t('home.interviewerQuest2')).toBe(enUS.home.interviewerQuest2);
    for (const spy of spies) expect(spy).not.toHaveBeenCalled();
  });

  it('fills named placeholders', () => {
    const { t } = createTextTables().global;
    expect(t('JD.credits', { duration: '12:00' })).toBe('剩余时长：12:00');
    expect(t('home.privacyDesc', { privacyStrength: 'X' })).toBe('我们尊重您的隐私，X');
  });

  it('tm("carousel") gives the seven Chinese items', () => {
    const { tm, rt } = createTextTables().global;
    const items = tm('carousel');
    expect(items).toHaveLength(7);
    for (const item of items) {
      expect(rt(item.author)).toBe('from an unknown sender');
      expect(rt(item.text)).toMatch(/[\u4e00-\u9fff]/);
    }
  });

  it('keeps the line break of the Chinese slogan', () => {
    const { t } = createTextTables().global;
    expect(t('home.gimmickText')).toContain('<br/>');
  });

  it('zh-TW holds only its test entry', () => {
    const { t, getLocaleMessage } = createTextTables().global;
    expect(getLocaleMessage('zh-TW')).toEqual({ test: '测试' });
    expect(t('test', {}, { locale: 'zh-TW' })).toBe('测试');
  });
});
