// Vite build plug-in: subsets the two CJK text faces to the characters the
// sources use and emits them under their fixed served paths.
import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';

const TEXT_EXTENSIONS = new Set(['.vue', '.js', '.mjs', '.json', '.md', '.css', '.html']);

// Printable ASCII and common CJK punctuation, so that user input such as a
// phone number or an e-mail address never falls back to another face.
const ALWAYS = (() => {
  let s = '';
  for (let c = 0x20; c < 0x7f; c += 1) s += String.fromCharCode(c);
  return s + '，。、：；！？（）【】《》“”‘’…—·￥';
})();

function* walk(dir) {
  for (const entry of fs.readdirSync(dir, { withFileTypes: true })) {
    const full = path.join(dir, entry.name);
    if (entry.isDirectory()) yield* walk(full);
    else if (TEXT_EXTENSIONS.has(path.extname(entry.name))) yield full;
  }
}

export function collectCharacters(paths) {
  const chars = new Set(ALWAYS);
  for (const start of paths) {
    const files = fs.statSync(start).isDirectory() ? walk(start) : [start];
    for (const file of files) {
      for (const ch of fs.readFileSync(file, 'utf8')) {
        if (ch.codePointAt(0) >= 0x20) chars.add(ch);
      }
    }
  }
  return [...chars].sort().join('');
}

function subsetCommand() {
  const onPath = (name) =>
    (process.env.PATH ?? '').split(path.delimiter).some((dir) => dir && fs.existsSync(path.join(dir, name)));
  if (onPath('pyftsubset')) return ['pyftsubset', []];
  // Debian's python3-fonttools has the module but not the command; call the
  // system interpreter so that a private Python without fonttools is skipped.
  const python = fs.existsSync('/usr/bin/python3') ? '/usr/bin/python3' : 'python3';
  return [python, ['-m', 'fontTools.subset']];
}

export function subsetFont({ source, fontNumber, textFile, outFile }) {
  const [cmd, prefix] = subsetCommand();
  execFileSync(
    cmd,
    [...prefix, source, `--font-number=${fontNumber}`, `--text-file=${textFile}`, `--output-file=${outFile}`],
    { stdio: ['ignore', 'inherit', 'inherit'] },
  );
  return fs.readFileSync(outFile);
}

export default function cjkFonts({ sources, fonts }) {
  return {
    name: 'quillora-cjk-fonts',
    apply: 'build',
    generateBundle() {
      const work = fs.mkdtempSync(path.join(os.tmpdir(), 'quillora-fonts-'));
      try {
        const textFile = path.join(work, 'chars.txt');
        fs.writeFileSync(textFile, collectCharacters(sources));
        for (const font of fonts) {
          if (!fs.existsSync(font.source)) {
            this.error(`font not found: ${font.source} (install the Debian package ${font.package})`);
          }
          const outFile = path.join(work, path.basename(font.fileName));
          const bytes = subsetFont({ source: font.source, fontNumber: font.fontNumber, textFile, outFile });
          this.emitFile({ type: 'asset', fileName: font.fileName, source: bytes });
        }
      } finally {
        fs.rmSync(work, { recursive: true, force: true });
      }
    },
  };
}
