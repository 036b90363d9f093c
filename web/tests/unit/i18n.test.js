import fs from 'node:fs';
import path from 'node:path';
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

const SOURCES = path.resolve(import.meta.dirname, '../../src');

function sourceFiles(dir) {
  return fs
    .readdirSync(dir, { withFileTypes: true, recursive: true })
    .filter((e) => e.isFile() && /\.(vue|js)$/.test(e.name))
    .map((e) => path.join(e.parentPath ?? e.path, e.name))
    .filter((file) => !file.startsWith(path.join(SOURCES, 'locales')));
}

// The keys the sources read: the first argument of `t`, `$t` and `tm` when it is a
// quoted text, and the `keypath` of the placeholder component. A key built in a
// template string (`home.whatToGet${n}Title`) stands as a pattern of its own.
function keysTheSourcesRead() {
  const uses = new Map();
  for (const file of sourceFiles(SOURCES)) {
    const text = fs.readFileSync(file, 'utf8');
    const keys = [
      ...[...text.matchAll(/(?<![\w.$])\$?(?:t|tm)\(\s*(['"`])(.+?)\1/g)].map((m) => m[2]),
      ...[...text.matchAll(/\bkeypath="([^"]+)"/g)].map((m) => m[1]),
    ];
    if (keys.length) uses.set(path.relative(SOURCES, file), keys);
  }
  return uses;
}

const keyPattern = (key) =>
  new RegExp(`^${key.split(/\$\{[^}]*\}/).map((part) => part.replace(/[.*+?^${}()|[\]\\]/g, '\\$&')).join('[^.]+')}$`);

describe('text tables', () => {
  it('zh-CN has the keys of en_US except the three English-only ones', () => {
    const en = leafKeys(enUS);
    expect(leafKeys(zhCN).sort()).toEqual(en.filter((k) => !ONLY_IN_EN.includes(k)).sort());
    expect(en).toEqual(expect.arrayContaining(ONLY_IN_EN));
  });

  it('has every key the sources read in both tables', () => {
    const uses = keysTheSourcesRead();
    // Every file that asks for the translation functions is among the readers found.
    for (const file of sourceFiles(SOURCES).filter((f) => /\buseI18n\(/.test(fs.readFileSync(f, 'utf8'))))
      expect(uses.has(path.relative(SOURCES, file)), file).toBe(true);
    const tables = { en_US: leafKeys(enUS), 'zh-CN': leafKeys(zhCN) };
    for (const [file, keys] of uses) {
      for (const key of keys) {
        const matching = Object.fromEntries(
          Object.entries(tables).map(([name, table]) => [name, table.filter((k) => keyPattern(key).test(k))]),
        );
        expect(matching.en_US, `${file}: ${key}`).not.toEqual([]);
        expect(matching['zh-CN'], `${file}: ${key}`).toEqual(matching.en_US);
      }
    }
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
