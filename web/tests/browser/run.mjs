// Builds the front end as the program embeds it, then runs every browser test
// file of tests/browser/ against that build.
//   node tests/browser/run.mjs [--work DIR] [--page-bridge PROGRAM]
// DIR (default test-output/) receives dist/ and screenshots/. With WEB_DIST
// set, that build is tested and nothing is built. PROGRAM (the built page-bridge)
// serves the pages that are tested under the local origin's policy, exactly as the
// program serves them; without it the harness imitates that server.
import { spawnSync } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { parseArgs } from 'node:util';

const webDir = path.resolve(import.meta.dirname, '../..');
const { values } = parseArgs({ options: { work: { type: 'string' }, 'page-bridge': { type: 'string' } } });
const work = path.resolve(values.work ?? path.join(webDir, 'test-output'));
fs.mkdirSync(work, { recursive: true });

let dist = process.env.WEB_DIST;
if (!dist) {
  dist = path.join(work, 'dist');
  const npm = process.platform === 'win32' ? 'npm.cmd' : 'npm';
  const build = spawnSync(npm, ['run', 'build', '--', '--outDir', dist, '--emptyOutDir', '--logLevel', 'warn'], {
    cwd: webDir,
    stdio: 'inherit',
  });
  if (build.status !== 0) process.exit(build.status ?? 1);
}

const testDir = path.join(webDir, 'tests/browser');
const testFiles = fs
  .readdirSync(testDir)
  .filter((f) => f.endsWith('.test.mjs'))
  .map((f) => path.join(testDir, f));

// Each file starts its own servers and browser, so files run side by side; a
// few at a time, as each browser draws its pages on the processor.
const concurrency = Math.max(1, Math.min(3, Math.floor(os.availableParallelism() / 2)));
const run = spawnSync(process.execPath, ['--test', `--test-concurrency=${concurrency}`, ...testFiles], {
  cwd: webDir,
  stdio: 'inherit',
  env: {
    ...process.env,
    WEB_DIST: dist,
    WEB_SCREENSHOTS: path.join(work, 'screenshots'),
    ...(values['page-bridge'] ? { QUILLORA_PAGE_BRIDGE: path.resolve(values['page-bridge']) } : {}),
  },
});
process.exit(run.status ?? 1);
