// Markdown to HTML with the page's own rendering rules: class names instead of
// inline styles (the local origin's policy allows no inline styles), code blocks
// highlighted with every language highlight.js knows.
import { Marked } from 'marked';
import hljs from 'highlight.js';
import { normalizeFences } from './fences.js';

const escapeHtml = (text) =>
  text.replace(/[&<>"']/g, (c) => ({ '&': '&amp;', '<': '&lt;', '>': '&gt;', '"': '&quot;', "'": '&#39;' })[c]);

// "a. ", "b. " ... item paragraphs are set apart a little more than ordinary ones.
const LETTERED_ITEM = /^[a-z]\. /;

// Inline "<code>...</code>" reaches the renderer as an opening tag, the text and a
// closing tag; joined back into one raw-HTML part it gets the same treatment as a
// block that starts with a code element.
function joinInlineCode(tokens) {
  const joined = [];
  for (let i = 0; i < tokens.length; i++) {
    const token = tokens[i];
    const opensCode = token.type === 'html' && /^<code[\s>]/i.test(token.text) && !/<\/code>/i.test(token.text);
    const close = opensCode ? tokens.findIndex((t, j) => j > i && t.type === 'html' && /^<\/code>/i.test(t.text)) : -1;
    if (close < 0) {
      joined.push(token);
      continue;
    }
    const raw = tokens.slice(i, close + 1).map((t) => t.raw).join('');
    joined.push({ type: 'html', raw, text: raw, block: false });
    i = close;
  }
  return joined;
}

const renderer = {
  strong({ tokens }) {
    return `<span class="custom-strong">${this.parser.parseInline(tokens)}</span>`;
  },
  em({ tokens }) {
    return `<span class="custom-em">${this.parser.parseInline(tokens)}</span>`;
  },
  blockquote({ text }) {
    return `<span class="custom-em">${escapeHtml(text)}</span>`;
  },
  paragraph({ tokens, text }) {
    const body = joinInlineCode(tokens).map((token) => this.parser.parseInline([token]) || '<br>').join('');
    const spacing = LETTERED_ITEM.test(text) ? 'md-paragraph md-paragraph--item' : 'md-paragraph';
    return `<p class="${spacing}">${body}</p>\n`;
  },
  heading({ tokens, depth }) {
    return `<h${depth} class="md-heading md-heading--${depth}">${this.parser.parseInline(tokens)}</h${depth}>\n`;
  },
  hr() {
    return '<hr class="custom-hr">\n';
  },
  code({ text, lang }) {
    const wanted = (lang || '').trim().split(/\s+/)[0];
    const language = wanted && hljs.getLanguage(wanted) ? wanted : 'plaintext';
    const html = language === 'plaintext' ? escapeHtml(text) : hljs.highlight(text, { language }).value;
    return `<pre><code class="hljs language-${language}">${html}</code></pre>\n`;
  },
  codespan({ text }) {
    return `<code class="custom-inline-code">${escapeHtml(text)}</code>`;
  },
  html({ text }) {
    if (/^\s*<code[\s>]/i.test(text)) {
      const inner = text.replace(/<\/?code[^>]*>/gi, '');
      return `<code class="hljs language-plaintext">${hljs.highlightAuto(inner).value}</code>`;
    }
    return text.replace(/<u(\s[^>]*)?>/gi, '<span class="custom-underline">').replace(/<\/u>/gi, '</span>');
  },
  list(token) {
    const tag = token.ordered ? 'ol' : 'ul';
    const start = token.ordered ? ` start="${token.start === '' || token.start == null ? 1 : token.start}"` : '';
    const items = token.items.map((item) => this.listitem(item)).join('');
    return `<${tag}${start}>\n${items}</${tag}>\n`;
  },
};

function createMarked(async) {
  const marked = new Marked({ gfm: true, breaks: true, pedantic: false, async });
  marked.use({ renderer });
  return marked;
}

const syncMarked = createMarked(false);
const asyncMarked = createMarked(true);

export const PARSE_FAILED = '解析错误';

// Renders markdown; a failure is logged and shows as the failure text.
export async function renderMarkdown(source, { realTime = false } = {}) {
  try {
    const text = normalizeFences(source ?? '');
    return realTime ? syncMarked.parse(text) : await asyncMarked.parse(text);
  } catch (error) {
    console.error('Markdown 解析错误:', error);
    return PARSE_FAILED;
  }
}
