// SPDX-License-Identifier: GPL-3.0-or-later
// A private desktop session for the end-to-end test: a temporary HOME with its XDG folders,
// a D-Bus session bus of its own (no service activation) and gnome-keyring-daemon on it
// with a "login" keyring unlocked by a known password. Nothing touches the user's own
// keyring or bus. `stop` ends every process it started and removes the folders.

import { execFile, spawn } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { promisify } from 'node:util';

const run = promisify(execFile);
const KEYRING_PASSWORD = 'tallowin extension test keyring';

/** Polls `check` until it returns a truthy value, at most `timeoutMs`; throws `what` after. */
export async function waitFor(what, check, { timeoutMs = 10_000, intervalMs = 50 } = {}) {
  const deadline = Date.now() + timeoutMs;
  for (;;) {
    const value = await check();
    if (value) {
      return value;
    }
    if (Date.now() >= deadline) {
      throw new Error(`timed out after ${timeoutMs} ms waiting for ${what}`);
    }
    await new Promise((resolve) => setTimeout(resolve, intervalMs));
  }
}

function firstLine(stream, timeoutMs) {
  return new Promise((resolve, reject) => {
    let text = '';
    const timer = setTimeout(() => reject(new Error('dbus-daemon printed no address')), timeoutMs);
    stream.on('data', (chunk) => {
      text += chunk;
      const end = text.indexOf('\n');
      if (end >= 0) {
        clearTimeout(timer);
        resolve(text.slice(0, end).trim());
      }
    });
    stream.on('end', () => {
      clearTimeout(timer);
      reject(new Error('dbus-daemon ended before printing its address'));
    });
  });
}

export class PrivateSession {
  #processes = [];
  #onExit = () => this.#killAll();

  constructor() {
    this.root = fs.mkdtempSync(path.join(os.tmpdir(), 'tallowin-extension-e2e-'));
    this.home = path.join(this.root, 'home');
    const runtime = path.join(this.root, 'run');
    fs.mkdirSync(this.home, { mode: 0o700 });
    fs.mkdirSync(runtime, { mode: 0o700 });
    this.env = {
      PATH: process.env.PATH ?? '/usr/bin:/bin',
      HOME: this.home,
      XDG_DATA_HOME: path.join(this.home, '.local/share'),
      XDG_CONFIG_HOME: path.join(this.home, '.config'),
      XDG_CACHE_HOME: path.join(this.home, '.cache'),
      XDG_RUNTIME_DIR: runtime,
      LC_ALL: 'C.UTF-8',
    };
    for (const folder of [this.env.XDG_DATA_HOME, this.env.XDG_CONFIG_HOME, this.env.XDG_CACHE_HOME]) {
      fs.mkdirSync(folder, { recursive: true, mode: 0o700 });
    }
    process.once('exit', this.#onExit);
  }

  /** The folder where Tallowin keeps the local vault copy and learned-sites.json. */
  get sharedDirectory() {
    return path.join(this.env.XDG_DATA_HOME, 'Tallowin');
  }

  async start({ timeoutMs = 15_000 } = {}) {
    const config = path.join(this.root, 'bus.conf');
    fs.writeFileSync(config, [
      '<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"',
      ' "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">',
      '<busconfig>',
      '  <type>session</type>',
      `  <listen>unix:path=${path.join(this.env.XDG_RUNTIME_DIR, 'bus')}</listen>`,
      '  <auth>EXTERNAL</auth>',
      '  <policy context="default">',
      '    <allow send_destination="*" eavesdrop="true"/>',
      '    <allow eavesdrop="true"/>',
      '    <allow own="*"/>',
      '  </policy>',
      '</busconfig>',
      '',
    ].join('\n'));
    const bus = this.#spawn('dbus-daemon', [`--config-file=${config}`, '--nofork', '--print-address=1']);
    this.env.DBUS_SESSION_BUS_ADDRESS = await firstLine(bus.stdout, timeoutMs);

    // --unlock reads the login keyring's password on standard input (creating the keyring).
    const keyring = this.#spawn('gnome-keyring-daemon', ['--foreground', '--components=secrets', '--unlock']);
    keyring.stdin.end(KEYRING_PASSWORD);
    await waitFor('gnome-keyring-daemon on the private bus', async () => {
      if (keyring.exitCode !== null) {
        throw new Error(`gnome-keyring-daemon stopped with status ${keyring.exitCode}`);
      }
      const { stdout } = await run('dbus-send', [
        '--session', '--dest=org.freedesktop.DBus', '--print-reply', '/org/freedesktop/DBus',
        'org.freedesktop.DBus.NameHasOwner', 'string:org.freedesktop.secrets',
      ], { env: this.env, timeout: 5_000 });
      return stdout.includes('boolean true');
    }, { timeoutMs });
    return this;
  }

  /** Runs a program inside the session; resolves to {stdout, stderr} or rejects. */
  run(file, args, input) {
    return new Promise((resolve, reject) => {
      const child = execFile(file, args, { env: this.env, timeout: 60_000, maxBuffer: 1 << 20 },
        (error, stdout, stderr) => (error ? reject(Object.assign(error, { stderr })) : resolve({ stdout, stderr })));
      child.stdin.end(input ?? '');
    });
  }

  async stop() {
    process.removeListener('exit', this.#onExit);
    await Promise.all(this.#processes.map((child) => this.#stopOne(child)));
    this.#processes = [];
    fs.rmSync(this.root, { recursive: true, force: true });
  }

  #spawn(file, args) {
    // A process group of its own, so that stopping it stops whatever it started.
    const child = spawn(file, args, { env: this.env, detached: true, stdio: ['pipe', 'pipe', 'ignore'] });
    child.stdout.setEncoding('utf8');
    child.on('error', () => {}); // reported through the waits above
    this.#processes.push(child);
    return child;
  }

  async #stopOne(child) {
    if (child.exitCode !== null || child.signalCode !== null) {
      return;
    }
    const ended = new Promise((resolve) => child.once('exit', resolve));
    this.#signal(child, 'SIGTERM');
    const timer = setTimeout(() => this.#signal(child, 'SIGKILL'), 5_000);
    await ended;
    clearTimeout(timer);
  }

  #signal(child, signal) {
    try {
      process.kill(-child.pid, signal);
    } catch {
      // already gone
    }
  }

  #killAll() {
    for (const child of this.#processes) {
      this.#signal(child, 'SIGKILL');
    }
  }
}
