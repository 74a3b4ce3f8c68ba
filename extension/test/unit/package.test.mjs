// SPDX-License-Identifier: GPL-3.0-or-later
// The manifests and the packages: the identities the host's manifests allow, the
// permissions, and packages that hold what the manifests name.
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import crypto from 'node:crypto';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { test } from 'node:test';
import { fileURLToPath } from 'node:url';

import { build, firefoxManifest, sourceDir } from '../../build.mjs';
import { HOST_NAME } from '../../src/lib/host.js';

const root = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '../../..');
const identifiers = fs.readFileSync(path.join(root, 'src/browser/ExtensionIdentifiers.h'), 'utf8');
const manifest = JSON.parse(fs.readFileSync(path.join(sourceDir, 'manifest.json'), 'utf8'));

function constant(name) {
  const match = identifiers.match(new RegExp(`${name}\\s*=\\s*"([^"]*)"`));
  assert.ok(match, `${name} in ExtensionIdentifiers.h`);
  return match[1];
}

/** Chromium's id of an extension: the first 32 hex digits of SHA-256 of its key, 0-f as a-p. */
function chromiumID(key) {
  const digest = crypto.createHash('sha256').update(Buffer.from(key, 'base64')).digest('hex');
  return [...digest.slice(0, 32)].map((digit) => String.fromCharCode(97 + parseInt(digit, 16))).join('');
}

test('the key gives the Chromium id the host manifest allows; Firefox gets its add-on id', () => {
  const publicKey = crypto.createPublicKey({ key: Buffer.from(manifest.key, 'base64'), format: 'der', type: 'spki' });
  assert.equal(publicKey.asymmetricKeyType, 'rsa');
  assert.equal(chromiumID(manifest.key), constant('kChromiumExtensionID'));
  assert.equal(HOST_NAME, constant('kNativeMessagingHostName'));

  const firefox = firefoxManifest(manifest);
  assert.equal(firefox.browser_specific_settings.gecko.id, constant('kFirefoxExtensionID'));
  assert.equal(firefox.key, undefined);
  assert.equal(firefox.minimum_chrome_version, undefined);
});

test('asks for the four permissions and nothing else', () => {
  assert.deepEqual([...manifest.permissions].sort(), ['activeTab', 'clipboardWrite', 'nativeMessaging', 'scripting']);
  for (const broader of ['host_permissions', 'optional_permissions', 'optional_host_permissions', 'content_scripts',
    'externally_connectable', 'web_accessible_resources', 'background']) {
    assert.equal(manifest[broader], undefined, broader);
  }
});

test('both packages hold every file the manifest names, as folders and as zips', () => {
  const out = fs.mkdtempSync(path.join(os.tmpdir(), 'tallowin-extension-'));
  try {
    const built = build(out);
    for (const [name, { folder, zip }] of Object.entries(built)) {
      const packaged = JSON.parse(fs.readFileSync(path.join(folder, 'manifest.json'), 'utf8'));
      const named = [packaged.action.default_popup, ...Object.values(packaged.icons),
        ...Object.values(packaged.action.default_icon)];
      for (const file of named) {
        assert.ok(fs.existsSync(path.join(folder, file)), `${name}: ${file}`);
      }
      // An independent zip reader checks the archive and lists the same files.
      const listing = execFileSync('python3', ['-c', [
        'import sys, zipfile',
        'z = zipfile.ZipFile(sys.argv[1])',
        'assert z.testzip() is None',
        'print("\\n".join(sorted(z.namelist())))',
      ].join('\n'), zip], { encoding: 'utf8' }).trim().split('\n');
      const files = execFileSync('find', ['.', '-type', 'f'], { cwd: folder, encoding: 'utf8' })
        .trim().split('\n').map((file) => file.slice(2)).sort();
      assert.deepEqual(listing, files, name);
    }
    const first = fs.readFileSync(built.chromium.zip);
    build(out);
    assert.ok(first.equals(fs.readFileSync(built.chromium.zip)), 'a second build gives the same zip');
  } finally {
    fs.rmSync(out, { recursive: true, force: true });
  }
});
