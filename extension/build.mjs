#!/usr/bin/env node
// SPDX-License-Identifier: GPL-3.0-or-later
// Builds the extension packages from src/: a Chromium package (the manifest as it is) and a
// Firefox package (the manifest with Firefox's add-on id and without Chromium's key), each as
// a folder to load unpacked and as a zip with fixed dates, so that a build is repeatable.
//
//   node build.mjs [--out DIR]      (default: dist/)  →  DIR/chromium/, DIR/tallowin-chromium.zip,
//                                                       DIR/firefox/,  DIR/tallowin-firefox.zip

import fs from 'node:fs';
import path from 'node:path';
import zlib from 'node:zlib';
import { fileURLToPath } from 'node:url';

const here = path.dirname(fileURLToPath(import.meta.url));

/** The add-on id that Tallowin's Firefox host manifest allows. */
export const FIREFOX_ADDON_ID = 'tallowin@tallowin.app';
/** Firefox 140 (an extended-support release) is the first to read data_collection_permissions. */
export const FIREFOX_MIN_VERSION = '140.0';
const FIREFOX_ANDROID_MIN_VERSION = '142.0';

export const sourceDir = path.join(here, 'src');

/** Every file of the source folder, as paths relative to it, sorted. */
export function sourceFiles(dir = sourceDir, prefix = '') {
  const files = [];
  for (const entry of fs.readdirSync(path.join(dir, prefix), { withFileTypes: true })) {
    const relative = prefix ? `${prefix}/${entry.name}` : entry.name;
    if (entry.isDirectory()) {
      files.push(...sourceFiles(dir, relative));
    } else if (entry.isFile()) {
      files.push(relative);
    }
  }
  return files.sort();
}

/** The Chromium manifest is the source manifest itself. */
export function chromiumManifest(source) {
  return structuredClone(source);
}

/** The Firefox manifest: no "key" or Chromium minimum, Firefox's id and minimum version. */
export function firefoxManifest(source) {
  const manifest = structuredClone(source);
  delete manifest.key;
  delete manifest.minimum_chrome_version;
  manifest.browser_specific_settings = {
    gecko: {
      id: FIREFOX_ADDON_ID,
      strict_min_version: FIREFOX_MIN_VERSION,
      data_collection_permissions: { required: ['none'] },
    },
    gecko_android: { strict_min_version: FIREFOX_ANDROID_MIN_VERSION },
  };
  return manifest;
}

const CRC_TABLE = Array.from({ length: 256 }, (_, n) => {
  let c = n;
  for (let k = 0; k < 8; ++k) {
    c = c & 1 ? 0xedb88320 ^ (c >>> 1) : c >>> 1;
  }
  return c >>> 0;
});

function crc32(bytes) {
  let crc = 0xffffffff;
  for (const byte of bytes) {
    crc = CRC_TABLE[(crc ^ byte) & 0xff] ^ (crc >>> 8);
  }
  return (crc ^ 0xffffffff) >>> 0;
}

/** A zip archive (deflated entries, all dated 1980-01-01 00:00) of [name, bytes] pairs. */
export function zipArchive(entries) {
  const DOS_DATE = (0 << 9) | (1 << 5) | 1; // 1980-01-01
  const DOS_TIME = 0;
  const locals = [];
  const centrals = [];
  let offset = 0;
  for (const [name, data] of entries) {
    const nameBytes = Buffer.from(name, 'utf8');
    const packed = zlib.deflateRawSync(data, { level: 9 });
    const crc = crc32(data);
    const local = Buffer.alloc(30);
    local.writeUInt32LE(0x04034b50, 0);
    local.writeUInt16LE(20, 4); // version needed
    local.writeUInt16LE(0x0800, 6); // UTF-8 names
    local.writeUInt16LE(8, 8); // deflate
    local.writeUInt16LE(DOS_TIME, 10);
    local.writeUInt16LE(DOS_DATE, 12);
    local.writeUInt32LE(crc, 14);
    local.writeUInt32LE(packed.length, 18);
    local.writeUInt32LE(data.length, 22);
    local.writeUInt16LE(nameBytes.length, 26);
    local.writeUInt16LE(0, 28);
    locals.push(local, nameBytes, packed);

    const central = Buffer.alloc(46);
    central.writeUInt32LE(0x02014b50, 0);
    central.writeUInt16LE(0x0314, 4); // made by: Unix, 2.0
    central.writeUInt16LE(20, 6);
    central.writeUInt16LE(0x0800, 8);
    central.writeUInt16LE(8, 10);
    central.writeUInt16LE(DOS_TIME, 12);
    central.writeUInt16LE(DOS_DATE, 14);
    central.writeUInt32LE(crc, 16);
    central.writeUInt32LE(packed.length, 20);
    central.writeUInt32LE(data.length, 24);
    central.writeUInt16LE(nameBytes.length, 28);
    central.writeUInt32LE((0o100644 << 16) >>> 0, 38); // regular file, rw-r--r--
    central.writeUInt32LE(offset, 42);
    centrals.push(central, nameBytes);
    offset += local.length + nameBytes.length + packed.length;
  }
  const centralSize = centrals.reduce((sum, part) => sum + part.length, 0);
  const end = Buffer.alloc(22);
  end.writeUInt32LE(0x06054b50, 0);
  end.writeUInt16LE(entries.length, 8);
  end.writeUInt16LE(entries.length, 10);
  end.writeUInt32LE(centralSize, 12);
  end.writeUInt32LE(offset, 16);
  return Buffer.concat([...locals, ...centrals, end]);
}

function writePackage(outDir, name, manifest) {
  const folder = path.join(outDir, name);
  fs.rmSync(folder, { recursive: true, force: true });
  const entries = [];
  for (const file of sourceFiles()) {
    const data = file === 'manifest.json'
      ? Buffer.from(`${JSON.stringify(manifest, null, 2)}\n`)
      : fs.readFileSync(path.join(sourceDir, file));
    fs.mkdirSync(path.dirname(path.join(folder, file)), { recursive: true });
    fs.writeFileSync(path.join(folder, file), data);
    entries.push([file, data]);
  }
  const zip = path.join(outDir, `tallowin-${name}.zip`);
  const temporary = `${zip}.tmp`;
  fs.writeFileSync(temporary, zipArchive(entries));
  fs.renameSync(temporary, zip);
  return { folder, zip };
}

/** Builds both packages into `outDir`; returns their folders and zips. */
export function build(outDir) {
  const source = JSON.parse(fs.readFileSync(path.join(sourceDir, 'manifest.json'), 'utf8'));
  fs.mkdirSync(outDir, { recursive: true });
  return {
    chromium: writePackage(outDir, 'chromium', chromiumManifest(source)),
    firefox: writePackage(outDir, 'firefox', firefoxManifest(source)),
  };
}

if (process.argv[1] && path.resolve(process.argv[1]) === fileURLToPath(import.meta.url)) {
  const args = process.argv.slice(2);
  const at = args.indexOf('--out');
  if ((at >= 0 && !args[at + 1]) || args.some((arg, i) => arg !== '--out' && i !== at + 1)) {
    console.error('usage: node build.mjs [--out DIR]');
    process.exit(2);
  }
  const outDir = path.resolve(at >= 0 ? args[at + 1] : path.join(here, 'dist'));
  const built = build(outDir);
  for (const { folder, zip } of Object.values(built)) {
    console.log(`${path.relative(process.cwd(), folder) || folder}  ${path.relative(process.cwd(), zip)}`);
  }
}
