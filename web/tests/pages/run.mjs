// Builds the front end once into a temporary folder and runs the page tests against it.
import { spawnSync } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';

const web = path.resolve(import.meta.dirname, '../..');
let dist = process.env.WEB_DIST;
let built = false;
if (!dist) {
  dist = fs.mkdtempSync(path.join(os.tmpdir(), 'quillora-web-'));
  const build = spawnSync('npx', ['vite', 'build', '--outDir', dist, '--emptyOutDir', '--logLevel', 'warn'], {
    cwd: web,
    stdio: 'inherit',
  });
  if (build.status !== 0) process.exit(build.status ?? 1);
  built = true;
}
const files = fs
  .readdirSync(import.meta.dirname)
  .filter((f) => f.endsWith('.test.mjs'))
  .map((f) => path.join(import.meta.dirname, f));
const run = spawnSync(process.execPath, ['--test', '--test-concurrency=1', ...files], {
  cwd: web,
  stdio: 'inherit',
  env: { ...process.env, WEB_DIST: dist },
});
if (built) fs.rmSync(dist, { recursive: true, force: true });
process.exit(run.status ?? 1);
