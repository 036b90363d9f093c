// What the build hands to the program's asset table: the entry page, the
// files under their fixed served paths, and the test sound's format.
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { describe, it } from 'node:test';

const dist = process.env.WEB_DIST;
const webDir = path.resolve(import.meta.dirname, '../..');
const read = (p) => fs.readFileSync(path.join(dist, p));

// MPEG audio frame headers after an optional ID3v2 tag.
function mp3Frames(bytes) {
  let offset = 0;
  if (bytes.subarray(0, 3).toString('latin1') === 'ID3') {
    const size = (bytes[6] << 21) | (bytes[7] << 14) | (bytes[8] << 7) | bytes[9];
    offset = 10 + size;
  }
  const BITRATES = [0, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320];
  const RATES = [44100, 48000, 32000];
  const frames = [];
  while (offset + 4 <= bytes.length) {
    const h = bytes.readUInt32BE(offset);
    if (h >>> 21 !== 0x7ff) break;
    const frame = {
      version: (h >>> 19) & 3, // 3: MPEG-1
      layer: (h >>> 17) & 3, // 1: Layer III
      bitrate: BITRATES[(h >>> 12) & 15],
      sampleRate: RATES[(h >>> 10) & 3],
      padding: (h >>> 9) & 1,
      channelMode: (h >>> 6) & 3, // 1: joint stereo
    };
    frames.push(frame);
    offset += Math.floor((144 * frame.bitrate * 1000) / frame.sampleRate) + frame.padding;
  }
  return { frames, end: offset };
}

describe('build output', () => {
  it('has an entry page with one module script, no inline script text and the app element', () => {
    const html = read('index.html').toString('utf8');
    assert.match(html, /<html lang="en">/);
    assert.match(html, /<meta name="viewport" content="width=device-width, initial-scale=1.0"/);
    const scripts = [...html.matchAll(/<script\b([^>]*)>([\s\S]*?)<\/script>/g)];
    assert.equal(scripts.length, 1);
    assert.match(scripts[0][1], /type="module"/);
    assert.match(scripts[0][1], /crossorigin/);
    assert.match(scripts[0][1], /src="\/assets\/index-[\w-]+\.js"/);
    assert.equal(scripts[0][2], '');
    assert.match(html, /<link rel="stylesheet" crossorigin href="\/assets\/index-[\w-]+\.css">/);
    assert.match(html, /<div id="app"><\/div>/);
  });

  it('copies the worklet unchanged under its fixed path', () => {
    const source = fs.readFileSync(path.join(webDir, 'public/stanaloneThread/audioCollector.js'));
    assert.ok(read('stanaloneThread/audioCollector.js').equals(source));
  });

  it('serves the fonts under their fixed paths and the icon font from the package', () => {
    for (const font of ['fonts/SourceHanSansCN-Medium.ttf', 'fonts/alimamashuheiti.ttf']) {
      assert.ok(read(font).length > 1000, font);
    }
    const css = fs
      .readdirSync(path.join(dist, 'assets'))
      .filter((f) => /^index-.*\.css$/.test(f))
      .map((f) => read(`assets/${f}`).toString('utf8'))
      .join('');
    for (const url of ['/fonts/SourceHanSansCN-Medium.ttf', '/fonts/alimamashuheiti.ttf']) assert.ok(css.includes(url), url);
    assert.match(css, /\/assets\/materialdesignicons-webfont-[\w-]+\.woff2/);
  });

  it('has a test sound of MPEG-1 Layer III, 128 kbit/s, 44100 Hz, joint stereo, about 4 s', () => {
    const bytes = read('audio/test_speaker.mp3');
    const { frames, end } = mp3Frames(bytes);
    assert.ok(frames.length > 100);
    // The frames run to the end of the file, or to a 128-byte ID3v1 tag there.
    const tail = bytes.subarray(end);
    assert.ok(tail.length === 0 || (tail.length === 128 && tail.subarray(0, 3).toString('latin1') === 'TAG'));
    for (const frame of frames) {
      assert.deepEqual(
        { version: frame.version, layer: frame.layer, bitrate: frame.bitrate, sampleRate: frame.sampleRate, channelMode: frame.channelMode },
        { version: 3, layer: 1, bitrate: 128, sampleRate: 44100, channelMode: 1 },
      );
    }
    // lame writes one leading information frame (no audio) before the audio frames.
    const seconds = ((frames.length - 1) * 1152) / 44100;
    assert.ok(seconds > 3.5 && seconds < 5, `${seconds} s`);
  });
});
