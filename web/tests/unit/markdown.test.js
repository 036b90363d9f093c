import { describe, expect, test, vi } from 'vitest';
import { normalizeFences } from '@/components/markdown/fences.js';
import { PARSE_FAILED, renderMarkdown } from '@/components/markdown/render.js';

const render = (md) => renderMarkdown(md, { realTime: true });
const fragment = async (md) => {
  const el = document.createElement('div');
  el.innerHTML = await render(md);
  return el;
};

describe('code fences before parsing', () => {
  test.each([
    ['four backticks open and close as three', '````java\nint a;\n````', '```java\nint a;\n```'],
    ['a shorter line inside a longer fence is content', '````\n```\nx\n````', '```\n```\nx\n```'],
    ['an indented opening is trimmed', '  ```js\nx\n```', '```js\nx\n```'],
    ['a markdown fence drops its opening and closing lines', '```Markdown\n## t\n```\nafter', '## t\nafter'],
    [
      'fences nested in a markdown block stay fences',
      '```markdown\ntext\n```python\nprint(1)\n```\nmore\n```\nafter',
      'text\n```python\nprint(1)\n```\nmore\nafter',
    ],
    ['lines outside fences are untouched', 'a\n  b\n', 'a\n  b\n'],
  ])('%s', (_, input, output) => {
    expect(normalizeFences(input)).toBe(output);
  });
});

describe('rendering rules', () => {
  test('a fence with a known language is highlighted and names it; an unknown one is plain text', async () => {
    const known = await fragment('````python\ndef f(): return 1\n````');
    const code = known.querySelector('pre > code');
    expect(code.className).toBe('hljs language-python');
    expect(code.querySelector('.hljs-keyword').textContent).toBe('def');

    const unknown = await fragment('```nosuchlang\n<b>x</b>\n```');
    expect(unknown.querySelector('pre > code').className).toBe('hljs language-plaintext');
    expect(unknown.querySelector('pre > code').textContent).toBe('<b>x</b>');
  });

  test('a "Markdown" fence renders its content as markdown, not as code', async () => {
    const el = await fragment('```Markdown\n## Inside\n- **one**\n```');
    expect(el.querySelector('pre')).toBeNull();
    expect(el.querySelector('h2').textContent).toBe('Inside');
    expect(el.querySelector('li .custom-strong').textContent).toBe('one');
  });

  test('paragraph classes follow the lettered-item rule', async () => {
    const el = await fragment('a. lower item\n\nA. upper item\n\nab. two letters\n\na.no blank');
    const classes = [...el.querySelectorAll('p')].map((p) => p.className);
    expect(classes).toEqual(['md-paragraph md-paragraph--item', 'md-paragraph', 'md-paragraph', 'md-paragraph']);
  });

  test('headings, emphasis, quotes, rules, inline code and underline use the page classes', async () => {
    const el = await fragment(
      '# One\n\n###### Six\n\n**bold** *it* `x<y`\n\n> quoted **raw**\n\n---\n\n<div><u>under</u></div>\n',
    );
    expect(el.querySelector('h1').className).toBe('md-heading md-heading--1');
    expect(el.querySelector('h6').className).toBe('md-heading md-heading--6');
    expect(el.querySelector('.custom-strong').textContent).toBe('bold');
    expect(el.querySelector('p .custom-em').textContent).toBe('it');
    expect(el.querySelector('.custom-inline-code').textContent).toBe('x<y');
    const quote = [...el.querySelectorAll('span.custom-em')].at(-1);
    expect(quote.textContent).toBe('quoted **raw**');
    expect(el.querySelector('hr').className).toBe('custom-hr');
    expect(el.querySelector('div .custom-underline').textContent).toBe('under');
    expect(el.querySelector('u')).toBeNull();
  });

  // The first automatic detection loads every language grammar: seconds on a busy machine.
  test('raw HTML starting with a code element is re-highlighted as plain text code', { timeout: 30_000 }, async () => {
    const el = await fragment('<code>SELECT 1</code>\n\ninline <code>let a = 1</code> end');
    const codes = el.querySelectorAll('code.hljs.language-plaintext');
    expect(codes).toHaveLength(2);
    expect(codes[0].textContent).toBe('SELECT 1');
    expect(codes[1].textContent).toBe('let a = 1');
  });

  test('single line breaks become breaks; task items show disabled boxes; tables and strike-through work', async () => {
    const el = await fragment('one\ntwo\n\n- [x] done\n- [ ] open\n\n|a|b|\n|-|-|\n|1|2|\n\n~~gone~~');
    expect(el.querySelector('p br')).not.toBeNull();
    const boxes = [...el.querySelectorAll('input[type=checkbox]')];
    expect(boxes.map((b) => [b.disabled, b.checked])).toEqual([
      [true, true],
      [true, false],
    ]);
    expect(el.querySelectorAll('td')).toHaveLength(2);
    expect(el.querySelector('del').textContent).toBe('gone');
  });

  test('ordered lists start where the text says, from 1 by default', async () => {
    const el = await fragment('1. a\n2. b\n\ntext\n\n4. c\n5. d');
    expect([...el.querySelectorAll('ol')].map((ol) => ol.getAttribute('start'))).toEqual(['1', '4']);
  });

  test('asynchronous and real-time parsing give the same HTML', async () => {
    const md = '## T\n\na. x\n\n```css\na{}\n```';
    expect(await renderMarkdown(md)).toBe(await renderMarkdown(md, { realTime: true }));
  });

  test('a parse failure is logged and shows the failure text', async () => {
    const log = vi.spyOn(console, 'error').mockImplementation(() => {});
    const result = await renderMarkdown({ split: () => { throw new Error('boom'); } });
    expect(result).toBe(PARSE_FAILED);
    expect(log).toHaveBeenCalledWith('Markdown 解析错误:', expect.any(Error));
  });
});
