import { describe, expect, test } from 'vitest';
import { demoScripts, demoTabs } from '@/views/home/demo-scripts.js';
import { splitTokens } from '@/views/home/typer.js';
import { documentFor, documents, NOT_FOUND } from '@/views/document/documents.js';

describe('interview demo scripts', () => {
  test('seven tabs in order, each with its script and item count', () => {
    expect(demoTabs.map((tab) => [tab.text, tab.type, demoScripts[tab.type].answers.length])).toEqual([
      ['JAVA开发', 'backendEngineer', 6],
      ['前端开发', 'frontendEngineer', 9],
      ['产品经理', 'productManager', 6],
      ['市场营销', 'marketingManager', 9],
      ['会计', 'seniorFinancialAccountant', 4],
      ['量化研究员', 'investmentMmanager', 10],
      ['化工工程师', 'chemicalEngineering', 6],
    ]);
  });

  test('every script has two Chinese questions and Chinese text items', () => {
    const chinese = /[\u4e00-\u9fff]/;
    for (const script of Object.values(demoScripts)) {
      expect(script.question1).toMatch(chinese);
      expect(script.question2).toMatch(chinese);
      for (const item of script.answers.filter((a) => a.type === 'text')) expect(item.text).toMatch(chinese);
    }
  });

  test('code items are highlighted HTML: a Java quick sort and three CSS samples', () => {
    const codes = (type) => demoScripts[type].answers.filter((a) => a.type === 'code').map((a) => a.text);
    const [java] = codes('backendEngineer');
    expect(java).toContain('<span class="hljs-keyword">class</span>');
    expect(java).toContain('QuickSort');
    const css = codes('frontendEngineer');
    expect(css).toHaveLength(3);
    expect(css[0]).toContain('@media');
    expect(css[1]).toMatch(/flex/);
    expect(css[2]).toMatch(/grid/);
    for (const sample of css) expect(sample).toContain('hljs-');
  });
});

test.each([
  ['one two  three', ['one', ' two', ' ', ' three']],
  ['没有空格的句子', ['没有空格的句子']],
  [' leading', [' leading']],
])('typewriter tokens of %j', (text, tokens) => {
  expect(splitTokens(text)).toEqual(tokens);
  expect(tokens.join('')).toBe(text);
});

describe('policy documents', () => {
  const count = (md, level) => md.split('\n').filter((line) => line.startsWith('#'.repeat(level) + ' ')).length;

  test.each([
    ['PrivacyPolicy', 2, 3, 10],
    ['TermOfUse', 2, 3, 17],
    ['TermOfUse_CN', 1, 2, 8],
    ['BusinessTerms_CN', 1, 2, 13],
  ])('%s: one level-%i title and its sections', (type, titleLevel, sectionLevel, sections) => {
    const md = documentFor(type);
    expect(count(md, titleLevel)).toBe(1);
    expect(md.trimStart().startsWith('#'.repeat(titleLevel) + ' ')).toBe(true);
    expect(count(md, sectionLevel)).toBe(sections);
  });

  test('the Chinese privacy policy goes down to level-4 sections', () => {
    const md = documentFor('PrivacyPolicy_CN');
    expect([1, 2, 3, 4].map((level) => count(md, level) > 0)).toEqual([true, true, true, true]);
  });

  test.each([['privacypolicy'], [undefined], [''], ['toString'], [['TermOfUse']]])('type %j finds no document', (type) => {
    expect(documentFor(type)).toBe(NOT_FOUND);
  });

  test('five documents', () => {
    expect(Object.keys(documents).sort()).toEqual(
      ['BusinessTerms_CN', 'PrivacyPolicy', 'PrivacyPolicy_CN', 'TermOfUse', 'TermOfUse_CN'].sort(),
    );
  });
});
