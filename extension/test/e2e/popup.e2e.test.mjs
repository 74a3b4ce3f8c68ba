// SPDX-License-Identifier: GPL-3.0-or-later
// The extension in Debian's Chromium (headless), driven by puppeteer-core: a private
// keyring session, a vault made by tallowin-cli and unlocked with it, the built native host
// installed in the temporary profile, and a login page served on 127.0.0.1. The popup is
// opened through the extension's action, as a click on its toolbar button opens it.
//
// Needs TALLOWIN_CLI and TALLOWIN_CHROME_HOST (the built programs) and TALLOWIN_EXTENSION
// (the built Chromium package); CHROMIUM defaults to /usr/bin/chromium. Without them, or
// without oathtool, dbus-daemon or gnome-keyring-daemon, the test is skipped, except in CI
// (CI=true), where that is a failure.

import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import http from 'node:http';
import path from 'node:path';
import { after, before, describe, test } from 'node:test';

import { PrivateSession, waitFor } from './session.mjs';

const CLI = process.env.TALLOWIN_CLI ?? '';
const HOST = process.env.TALLOWIN_CHROME_HOST ?? '';
const EXTENSION = process.env.TALLOWIN_EXTENSION ?? '';
const CHROMIUM = process.env.CHROMIUM ?? '/usr/bin/chromium';
const IN_CI = ['true', '1', 'yes'].includes((process.env.CI ?? '').toLowerCase());

const MASTER = 'correct horse battery staple 42';
const BANK_SECRET = 'GEZDGNBVGY3TQOJQ';
const BANK_LINK = `otpauth://totp/Example%20Bank:alice%40example.org?secret=${BANK_SECRET}&issuer=Example%20Bank`;
const GITHUB_SECRET = 'JBSWY3DPEHPK3PXP';
const GITHUB_LINK = `otpauth://totp/GitHub:octo?secret=${GITHUB_SECRET}&issuer=GitHub`;
const WAIT_MS = 15_000;

const LOGIN_PAGE = `<!DOCTYPE html>
<html lang="en"><head><meta charset="utf-8"><title>Sign in</title></head>
<body>
  <form id="form" onsubmit="return false">
    <label>User name <input id="user" name="user" autocomplete="username" value="alice"></label>
    <label>Code <input id="otp" name="otp" autocomplete="one-time-code" inputmode="numeric"></label>
    <button>Verify</button>
  </form>
  <script>
    window.seen = [];
    for (const type of ['input', 'change']) {
      document.getElementById('form').addEventListener(type, (event) => window.seen.push(type + ':' + event.target.id));
    }
  </script>
</body></html>`;

function missingTools() {
  const missing = [];
  for (const [name, file] of [['TALLOWIN_CLI', CLI], ['TALLOWIN_CHROME_HOST', HOST], ['chromium', CHROMIUM]]) {
    if (!file || !fs.existsSync(file)) {
      missing.push(name);
    }
  }
  if (!EXTENSION || !fs.existsSync(path.join(EXTENSION, 'manifest.json'))) {
    missing.push('TALLOWIN_EXTENSION');
  }
  for (const program of ['oathtool', 'dbus-daemon', 'dbus-send', 'gnome-keyring-daemon']) {
    try {
      execFileSync('sh', ['-c', `command -v ${program}`], { stdio: 'ignore' });
    } catch {
      missing.push(program);
    }
  }
  return missing;
}

async function loadPuppeteer() {
  try {
    return (await import('puppeteer-core')).default;
  } catch {
    return null;
  }
}

const missing = missingTools();
const puppeteer = await loadPuppeteer();
if (!puppeteer) {
  missing.push('puppeteer-core (npm ci in extension/)');
}
if (missing.length > 0 && IN_CI) {
  throw new Error(`the extension's end-to-end test needs: ${missing.join(', ')}`);
}
const skip = missing.length > 0 ? `missing: ${missing.join(', ')}` : false;

/** The TOTP codes oathtool gives for every 30-second step from `from` to `to` (seconds). */
function oathtoolCodes(secret, from, to) {
  const codes = new Set();
  for (let step = Math.floor(from / 30); step <= Math.floor(to / 30); ++step) {
    codes.add(execFileSync('oathtool', ['--totp', '-b', '-N', `@${step * 30}`, secret], { encoding: 'utf8' }).trim());
  }
  return codes;
}

if (skip) {
  test('the extension in Chromium', { skip }, () => {});
} else {
  describe('the extension in Chromium', { timeout: 90_000 }, () => {
    let session;
    let server;
    let browser;
    let extension;
    let loginURL;
    let hostManifest;
    let ids;

    before(async () => {
      session = await new PrivateSession().start();
      await session.run(CLI, ['init', '--password-stdin'], `${MASTER}\n${MASTER}\n`);
      await session.run(CLI, ['add', GITHUB_LINK, BANK_LINK]);
      const accounts = JSON.parse((await session.run(CLI, ['list', '--json'])).stdout);
      ids = Object.fromEntries(accounts.map((account) => [account.issuer, account.id]));

      server = http.createServer((request, response) => {
        response.setHeader('Content-Type', 'text/html; charset=utf-8');
        response.end(LOGIN_PAGE);
      });
      await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
      loginURL = `http://127.0.0.1:${server.address().port}/login`;

      // Chromium reads per-user host manifests from <user-data-dir>/NativeMessagingHosts.
      const profile = path.join(session.root, 'profile');
      hostManifest = path.join(profile, 'NativeMessagingHosts', 'com.tallowin.native.json');
      browser = await puppeteer.launch({
        executablePath: CHROMIUM,
        headless: true,
        pipe: true,
        enableExtensions: true,
        userDataDir: profile,
        env: session.env,
        args: [
          '--no-sandbox', '--disable-gpu', '--no-first-run', '--disable-background-networking',
          '--disable-component-update', '--disable-sync', '--disable-quic', '--password-store=basic',
        ],
      });
      const extensionID = await browser.installExtension(EXTENSION);
      extension = (await browser.extensions()).get(extensionID);
      assert.ok(extension, 'the extension is installed');
      installHost(extensionID);
    });

    after(async () => {
      await browser?.close();
      await new Promise((resolve) => (server ? server.close(resolve) : resolve()));
      await session?.stop();
    });

    function installHost(extensionID) {
      fs.mkdirSync(path.dirname(hostManifest), { recursive: true });
      fs.writeFileSync(hostManifest, `${JSON.stringify({
        allowed_origins: [`chrome-extension://${extensionID}/`],
        description: 'Tallowin',
        name: 'com.tallowin.native',
        path: HOST,
        type: 'stdio',
      }, null, 2)}\n`);
    }

    async function openLoginPage() {
      const page = await browser.newPage();
      await page.goto(loginURL);
      await page.bringToFront();
      return page;
    }

    /** Clicks the extension's toolbar button on `page`; the popup once it shows cards or a problem. */
    async function openPopup(page) {
      await page.triggerExtensionAction(extension);
      const target = await browser.waitForTarget(
        (candidate) => candidate.url() === `chrome-extension://${extension.id}/popup.html`, { timeout: WAIT_MS });
      const popup = await target.asPage();
      await popup.waitForFunction(
        () => document.querySelector('.card, .empty') || !document.getElementById('problem').hidden,
        { timeout: WAIT_MS });
      return popup;
    }

    async function cards(popup) {
      return popup.$$eval('.card', (items) => items.map((item) => ({
        issuer: item.querySelector('.issuer').textContent,
        code: item.querySelector('.code').textContent.replace(/\s/g, ''),
        selected: item.getAttribute('aria-selected') === 'true',
      })));
    }

    async function problem(popup) {
      return popup.evaluate(() => ({
        title: document.getElementById('problem-title').textContent,
        message: document.getElementById('problem-message').textContent,
      }));
    }

    test('search, arrows and Enter fill the code oathtool gives and teach the host the site', async () => {
      const page = await openLoginPage();
      const popup = await openPopup(page);
      const selected = async () => (await cards(popup)).map((card) => card.selected);
      assert.deepEqual((await cards(popup)).map((card) => card.issuer), ['Example Bank', 'GitHub'],
        'no site is known yet: the order of the reply');

      // What assistive technology sees: a named search box that has the focus, and a list of
      // options named by issuer, label and code, the first one selected.
      const nodes = [];
      const walk = (node) => {
        nodes.push(node);
        (node.children ?? []).forEach(walk);
      };
      walk(await popup.accessibility.snapshot({ interestingOnly: false }));
      assert.ok(nodes.some((node) => node.role === 'combobox' && node.name === 'Search accounts' && node.focused));
      assert.ok(nodes.some((node) => node.role === 'listbox' && node.name === 'Accounts'));
      const options = nodes.filter((node) => node.role === 'option');
      assert.deepEqual(options.map((node) => [node.name.replace(/: [0-9 ]+$/, ''), Boolean(node.selected)]),
        [['Example Bank, alice@example.org', true], ['GitHub, octo', false]]);
      assert.ok(options.every((node) => /: [0-9]{3} [0-9]{3}$/.test(node.name)), 'each option names its code');

      await popup.keyboard.type('bank');
      await popup.waitForFunction(() => document.querySelectorAll('.card').length === 1, { timeout: WAIT_MS });
      for (let i = 0; i < 4; ++i) {
        await popup.keyboard.press('Backspace');
      }
      await popup.waitForFunction(() => document.querySelectorAll('.card').length === 2, { timeout: WAIT_MS });
      assert.deepEqual(await selected(), [true, false]);
      for (const [key, expected] of [['ArrowDown', [false, true]], ['ArrowDown', [false, true]],
        ['ArrowUp', [true, false]], ['ArrowDown', [false, true]]]) {
        await popup.keyboard.press(key);
        assert.deepEqual(await selected(), expected, `after ${key}`);
      }

      const closed = new Promise((resolve) => popup.once('close', resolve));
      const before = Date.now() / 1000;
      await popup.keyboard.press('Enter');
      await page.waitForFunction(() => document.getElementById('otp').value !== '', { timeout: WAIT_MS });
      const filled = await page.$eval('#otp', (input) => input.value);
      const expected = oathtoolCodes(GITHUB_SECRET, before, Date.now() / 1000);
      assert.ok(expected.has(filled), `filled ${filled}, oathtool gives ${[...expected]}`);
      assert.equal(await page.$eval('#user', (input) => input.value), 'alice', 'the other field is left alone');
      assert.deepEqual(await page.evaluate(() => window.seen), ['input:otp', 'change:otp']);
      await closed;

      const learned = path.join(session.sharedDirectory, 'learned-sites.json');
      const sites = await waitFor('the host in learned-sites.json', () => {
        try {
          return JSON.parse(fs.readFileSync(learned, 'utf8'));
        } catch {
          return null;
        }
      }, { timeoutMs: WAIT_MS });
      assert.deepEqual(sites, { '127.0.0.1': [ids.GitHub] });

      // The site is known now: its account comes first, with the code of the current step.
      const again = await openPopup(page);
      const shown = await cards(again);
      assert.deepEqual(shown.map((card) => card.issuer), ['GitHub', 'Example Bank']);
      assert.ok(oathtoolCodes(GITHUB_SECRET, before, Date.now() / 1000).has(shown[0].code));
      assert.ok(oathtoolCodes(BANK_SECRET, before, Date.now() / 1000).has(shown[1].code));
      await again.close();
      await page.close();
    });

    test('the countdown runs from the reply each second, and spent codes make the popup ask again', async () => {
      const page = await openLoginPage();
      const popup = await openPopup(page);
      // Watch the popup's requests, and let the test move the popup's clock.
      await popup.evaluate(() => {
        const realNow = Date.now.bind(Date);
        const send = chrome.runtime.sendNativeMessage.bind(chrome.runtime);
        window.asked = [];
        window.clockOffset = 0;
        Date.now = () => realNow() + window.clockOffset;
        chrome.runtime.sendNativeMessage = (name, message) => {
          window.asked.push(message);
          return send(name, message);
        };
      });
      const seconds = () => document.querySelector('.card .seconds').textContent;
      const first = await popup.evaluate(seconds);
      await popup.waitForFunction((shown) => document.querySelector('.card .seconds').textContent !== shown,
        { timeout: WAIT_MS }, first);
      assert.deepEqual(await popup.evaluate(() => window.asked), [], 'the countdown needs no new reply');

      // Twenty 30-second steps later the reply has run out: the popup asks again by itself.
      await popup.evaluate(() => {
        window.clockOffset = 601_000;
      });
      await popup.waitForFunction(() => window.asked.length > 0, { timeout: WAIT_MS });
      assert.deepEqual(await popup.evaluate(() => window.asked[0]), { type: 'accounts', host: '127.0.0.1' });
      await popup.close();
      await page.close();
    });

    test('a locked vault shows the host\'s message, and Try again answers once unlocked', async () => {
      await session.run(CLI, ['lock']);
      let locked = true;
      const page = await openLoginPage();
      try {
        const popup = await openPopup(page);
        assert.deepEqual(await problem(popup), {
          title: 'Tallowin is locked',
          message: 'Open Tallowin and unlock it with your master password.',
        });
        await session.run(CLI, ['unlock', '--password-stdin'], `${MASTER}\n`);
        locked = false;
        await popup.keyboard.press('Enter'); // the focused Try again button
        await popup.waitForFunction(() => document.querySelectorAll('.card').length === 2, { timeout: WAIT_MS });
        await popup.close();
      } finally {
        if (locked) {
          await session.run(CLI, ['unlock', '--password-stdin'], `${MASTER}\n`);
        }
        await page.close();
      }
    });

    test('without the host installed the popup says how to install Tallowin', async () => {
      fs.rmSync(hostManifest);
      const page = await openLoginPage();
      try {
        const popup = await openPopup(page);
        const shown = await problem(popup);
        assert.equal(shown.title, 'Tallowin isn’t set up in this browser');
        assert.match(shown.message, /^Install the Tallowin app on this computer and open it once/);
        assert.equal(await page.$eval('#otp', (input) => input.value), '');
        await popup.close();
      } finally {
        installHost(extension.id);
        await page.close();
      }
    });
  });
}
