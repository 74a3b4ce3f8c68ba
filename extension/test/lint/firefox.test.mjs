// SPDX-License-Identifier: GPL-3.0-or-later
// `web-ext lint` on the Firefox package: no errors, no warnings, no notices. Lints the
// package in TALLOWIN_EXTENSION_FIREFOX, else builds one into a temporary folder. Without
// web-ext (npm ci in extension/) the test is skipped, except in CI (CI=true).
import assert from 'node:assert/strict';
import { execFile } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { test } from 'node:test';
import { fileURLToPath } from 'node:url';
import { promisify } from 'node:util';

import { build } from '../../build.mjs';

const here = path.dirname(fileURLToPath(import.meta.url));
const webExt = path.resolve(here, '../../node_modules/web-ext/bin/web-ext.js');
const inCI = ['true', '1', 'yes'].includes((process.env.CI ?? '').toLowerCase());
if (!fs.existsSync(webExt) && inCI) {
  throw new Error(`web-ext is missing (${webExt}): run npm ci in extension/`);
}
const skip = fs.existsSync(webExt) ? false : 'web-ext is not installed: run npm ci in extension/';

test('web-ext lint passes on the Firefox package', { skip, timeout: 120_000 }, async () => {
  let sourceDir = process.env.TALLOWIN_EXTENSION_FIREFOX;
  let temporary;
  if (!sourceDir) {
    temporary = fs.mkdtempSync(path.join(os.tmpdir(), 'tallowin-firefox-'));
    sourceDir = build(temporary).firefox.folder;
  }
  try {
    // web-ext exits non-zero on errors; its JSON report is on standard output either way.
    const { stdout } = await promisify(execFile)(process.execPath, [
      webExt, 'lint', '--source-dir', sourceDir, '--output', 'json', '--no-input',
    ], { maxBuffer: 16 << 20, env: { ...process.env, NO_UPDATE_NOTIFIER: '1' } })
      .catch((error) => ({ stdout: error.stdout ?? '' }));
    const report = JSON.parse(stdout);
    const problems = [...report.errors, ...report.warnings, ...report.notices]
      .map((item) => `${item.code}: ${item.message} (${item.file ?? ''})`);
    assert.deepEqual(problems, []);
    assert.ok(report.metadata?.manifestVersion === 3, 'a Manifest V3 package was linted');
  } finally {
    if (temporary) {
      fs.rmSync(temporary, { recursive: true, force: true });
    }
  }
});
