// What a reader sees as a broken layout, looked for in the page as it is drawn.
// `layoutFaults` runs inside the page (pass it to page.evaluate) and names every
// visible element that
// - sticks out past the screen's left or right edge, unless a box of its own clips it;
// - is wider than the box that holds it, unless that box scrolls;
// - has a word broken across two lines (any Latin word; a CJK word in a short text
//   such as a title, a label, a link or a footer column, where CJK words stay whole,
//   but not in running text such as the policy documents, where lines break between
//   any two CJK characters);
// - leaves a single CJK character alone on a line of its own;
// - has its text cut off (an ellipsis, or clipped by its own box).
// The page root's own clipping does not count: it would hide exactly these faults.
export function layoutFaults({ allow = [] } = {}) {
  const faults = [];
  const root = document.querySelector('#app > *');
  const allowed = (el) => allow.some((selector) => el.closest(selector));
  const style = (el) => getComputedStyle(el);
  const label = (el) => {
    const text = (el.textContent ?? '').trim().replace(/\s+/g, ' ').slice(0, 24);
    return `${el.tagName.toLowerCase()}${el.classList[0] ? `.${el.classList[0]}` : ''}${text ? ` "${text}"` : ''}`;
  };
  const shown = (el) => el.getClientRects().length > 0 && style(el).visibility !== 'hidden';
  const pageBox = (el) => el === root || el === document.body || el === document.documentElement;
  const clipsX = (el) => !pageBox(el) && style(el).overflowX !== 'visible';
  const scrollsX = (el) => ['auto', 'scroll'].includes(style(el).overflowX);
  const clippedAbove = (el) => {
    for (let up = el.parentElement; up; up = up.parentElement) if (clipsX(up)) return true;
    return false;
  };
  const holder = (el) => {
    const position = style(el).position;
    if (position === 'fixed') return null;
    let up = position === 'absolute' ? el.offsetParent : el.parentElement;
    while (up && style(up).display === 'contents') up = up.parentElement;
    return up && !pageBox(up) ? up : null;
  };
  const preformatted = (el) => /^(pre|nowrap)/.test(style(el).whiteSpace) && style(el).whiteSpace !== 'pre-wrap' && style(el).whiteSpace !== 'pre-line';
  // The box whose lines a text runs in: its nearest ancestor that is not an inline box.
  const blockOf = (el) => {
    while (el.parentElement && ['inline', 'contents'].includes(style(el).display)) el = el.parentElement;
    return el;
  };
  const words = new Intl.Segmenter('zh', { granularity: 'word' });
  const han = /\p{Script=Han}/u;
  const letter = /[\p{L}\p{N}]/u;
  const range = document.createRange();
  const rectsOf = (node, start, end) => {
    range.setStart(node, start);
    range.setEnd(node, end);
    return [...range.getClientRects()].filter((r) => r.width > 0);
  };
  // A run of text lies on more than one line when one of its boxes starts below another.
  const spansLines = (rects) => rects.some((r) => r.top >= rects[0].bottom - 1 || r.bottom <= rects[0].top + 1);
  const SHORT_TEXT = 24;
  const RUNNING_TEXT = '.preview-container';

  for (const el of document.body.querySelectorAll('*')) {
    if (!shown(el) || allowed(el) || (el.closest('svg') && el.tagName.toLowerCase() !== 'svg')) continue;
    const box = el.getBoundingClientRect();
    if ((box.right > window.innerWidth + 1 || box.left < -1) && !clippedAbove(el)) faults.push(`${label(el)} sticks out of the screen`);

    // A part without text may be clipped on purpose (the loader bar of a field, a track).
    const up = holder(el);
    const decorative = !el.textContent.trim();
    if (up && !scrollsX(up) && !(decorative && clipsX(up)) && box.width > up.getBoundingClientRect().width + 1)
      faults.push(`${label(el)} is wider than ${label(up)} (${Math.round(box.width)} > ${Math.round(up.getBoundingClientRect().width)} px)`);

    const hasText = [...el.childNodes].some((n) => n.nodeType === Node.TEXT_NODE && n.textContent.trim());
    const cut = el.scrollWidth > el.clientWidth + 1 && ['hidden', 'clip'].includes(style(el).overflowX);
    if (hasText && cut && !['input', 'textarea'].includes(el.tagName.toLowerCase())) faults.push(`${label(el)} has its text cut off`);
  }

  // Words and lines: each text node in turn, its characters' lines gathered per block.
  const lines = new Map();
  const walker = document.createTreeWalker(document.body, NodeFilter.SHOW_TEXT);
  for (let node = walker.nextNode(); node; node = walker.nextNode()) {
    const parent = node.parentElement;
    if (!node.textContent.trim() || !shown(parent) || allowed(parent) || parent.closest('svg, pre, script, style')) continue;
    if (preformatted(parent)) continue;
    const short = [...parent.textContent.trim()].length <= SHORT_TEXT && !parent.closest(RUNNING_TEXT);
    for (const { segment, index, isWordLike } of words.segment(node.textContent)) {
      if (!isWordLike || [...segment].length < 2 || (han.test(segment) && !short)) continue;
      const rects = rectsOf(node, index, index + segment.length);
      if (rects.length > 1 && spansLines(rects)) faults.push(`${label(parent)} breaks the word "${segment}"`);
    }
    const block = blockOf(parent);
    if (!lines.has(block)) lines.set(block, []);
    const blockLines = lines.get(block);
    let offset = 0;
    for (const ch of node.textContent) {
      const start = offset;
      offset += ch.length;
      if (!letter.test(ch)) continue;
      const [rect] = rectsOf(node, start, offset);
      if (!rect) continue;
      const line = blockLines.find((l) => Math.abs(l.top - rect.top) < rect.height / 2);
      if (line) line.chars.push(ch);
      else blockLines.push({ top: rect.top, chars: [ch] });
    }
  }
  for (const [block, blockLines] of lines) {
    if (blockLines.length < 2) continue;
    for (const line of blockLines)
      if (line.chars.length === 1 && han.test(line.chars[0])) faults.push(`${label(block)} leaves "${line.chars[0]}" alone on a line`);
  }
  return [...new Set(faults)];
}

// Brings each block of the landing page that has an entrance effect into view, each
// until its effect has started.
export async function playEntranceEffects(page) {
  for (const block of await page.locator('.features, .guide__card').elementHandles()) {
    await block.evaluate((el) => el.scrollIntoView({ block: 'center' }));
    await page.waitForFunction((el) => el.classList.contains('in-screen'), block);
  }
}

// Waits until every finite animation and transition running now has ended (the
// demo's blinking cursor and other endless ones are left alone).
export async function animationsDone(page) {
  await page.evaluate(() =>
    Promise.all(
      document
        .getAnimations()
        .filter((a) => Number.isFinite(a.effect?.getComputedTiming().endTime))
        .map((a) => a.finished.catch(() => {})),
    ),
  );
}

// The sharpest step from one band of rows to the next in the landing page's own
// background: the page's parts are hidden, the page drawn whole, and every column
// compared between the three rows above and the three rows below each line. A
// picture that ends in a straight line shows as a large step; thin lines drawn in
// the picture and its soft gradients show as small ones.
export async function backgroundStep(page) {
  const BAND = 3;
  await page.evaluate(() => document.querySelectorAll('.home > *').forEach((el) => (el.style.visibility = 'hidden')));
  const png = await page.screenshot({ fullPage: true });
  await page.evaluate(() => document.querySelectorAll('.home > *').forEach((el) => (el.style.visibility = '')));
  const probe = await page.context().browser().newPage();
  try {
    return await probe.evaluate(
      async ({ source, band }) => {
        const image = new Image();
        image.src = source;
        await image.decode();
        const { width, height } = image;
        const context = new OffscreenCanvas(width, height).getContext('2d');
        context.drawImage(image, 0, 0);
        const pixels = context.getImageData(0, 0, width, height).data;
        let worst = { step: 0, x: 0, y: 0 };
        for (let x = 0; x < width; x += 2) {
          for (let c = 0; c < 3; c++) {
            const at = (y) => pixels[(y * width + x) * 4 + c];
            for (let y = band; y + band <= height; y++) {
              let above = 0;
              let below = 0;
              for (let k = 1; k <= band; k++) {
                above += at(y - k);
                below += at(y + k - 1);
              }
              const step = Math.abs(above - below) / band;
              if (step > worst.step) worst = { step, x, y };
            }
          }
        }
        return worst;
      },
      { source: `data:image/png;base64,${png.toString('base64')}`, band: BAND },
    );
  } finally {
    await probe.close();
  }
}
