// Shared set-up of the page tests: the build and screenshot folders the runner names
// (or the defaults of a plain `node --test` run) and a harness started on them. With
// QUILLORA_PAGE_BRIDGE naming the program's page bridge, the program itself serves
// the pages under its policy.
import path from 'node:path';
import { screenshotter, startHarness } from './harness.mjs';

const shots = process.env.WEB_SCREENSHOTS ?? path.resolve(import.meta.dirname, '../../test-output/screenshots');
const dist = process.env.WEB_DIST ?? path.resolve(import.meta.dirname, '../../test-output/dist');

export const screenshot = screenshotter(shots);
export const startPagesHarness = () => startHarness({ dist, screenshotDir: shots, bridge: process.env.QUILLORA_PAGE_BRIDGE });
