// Normalises code fences before the markdown parser sees them.
//
// - A fence may open with three or more backticks; it is rewritten to exactly three and
//   closes on a line of as many backticks as opened it (also rewritten to three).
// - A fence whose language is "markdown" (any case) is not a code block: its opening
//   line is dropped so that its content renders as markdown. Inside such a block every
//   line starting with backticks becomes three backticks plus the rest of the trimmed
//   line, so fences nested in it work. A bare backtick line that does not close a nested
//   fence, at least as long as the block's opening, ends the block and is dropped.
export function normalizeFences(source) {
  const out = [];
  let fence = null; // { ticks, markdown, nestedOpen }

  for (const line of source.split('\n')) {
    const trimmed = line.trim();
    const ticks = /^`{3,}/.exec(trimmed)?.[0].length ?? 0;

    if (!fence) {
      if (!ticks) {
        out.push(line);
        continue;
      }
      const language = trimmed.slice(ticks);
      const markdown = language.trim().toLowerCase() === 'markdown';
      fence = { ticks, markdown, nestedOpen: false };
      if (!markdown) out.push('```' + language);
      continue;
    }

    if (!fence.markdown) {
      if (trimmed === '`'.repeat(fence.ticks)) {
        out.push('```');
        fence = null;
      } else {
        out.push(line);
      }
      continue;
    }

    if (!line.startsWith('`')) {
      out.push(line);
      continue;
    }
    const rest = trimmed.replace(/^`+/, '');
    const bare = rest.trim() === '';
    if (bare && !fence.nestedOpen && ticks >= fence.ticks) {
      fence = null;
      continue;
    }
    if (ticks) fence.nestedOpen = bare ? false : true;
    out.push('```' + rest);
  }
  return out.join('\n');
}
