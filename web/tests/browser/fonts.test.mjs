// The two text faces of the build cover every character the text tables and
// the views use: the browser would otherwise fall back to a system font (or
// draw boxes on a machine without CJK fonts) without any error.
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';
import { describe, it } from 'node:test';
import { collectCharacters } from '../../tools/cjk-fonts.js';

const dist = process.env.WEB_DIST;
const webDir = path.resolve(import.meta.dirname, '../..');
const python = fs.existsSync('/usr/bin/python3') ? '/usr/bin/python3' : 'python3';

function codePointsOf(fontFile) {
  const script = 'import sys\nfrom fontTools.ttLib import TTFont\nprint(" ".join(str(c) for c in TTFont(sys.argv[1]).getBestCmap()))';
  return new Set(execFileSync(python, ['-c', script, fontFile], { encoding: 'utf8' }).trim().split(' ').map(Number));
}

const needed = [...collectCharacters([path.join(webDir, 'src'), path.join(webDir, 'index.html')])].filter(
  (ch) => !/\s/.test(ch) && ch.codePointAt(0) > 0x20,
);

describe('subset fonts', () => {
  for (const name of ['SourceHanSansCN-Medium.ttf', 'alimamashuheiti.ttf']) {
    it(`${name} has a glyph for every character the sources use, and is small`, () => {
      const file = path.join(dist, 'fonts', name);
      const cmap = codePointsOf(file);
      // Characters outside the CJK face's repertoire (emoji, arrows in code) are not expected in it.
      const missing = needed.filter((ch) => !cmap.has(ch.codePointAt(0)) && /[\p{Script=Han}\p{L}\p{N}\p{P}]/u.test(ch));
      assert.deepEqual(missing, []);
      for (const ch of '你的AI面试助手通知，。0123456789') assert.ok(cmap.has(ch.codePointAt(0)), ch);
      assert.ok(fs.statSync(file).size < 1024 * 1024, 'subset stays under 1 MiB');
    });
  }
});
