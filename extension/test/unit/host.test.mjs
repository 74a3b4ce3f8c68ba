// SPDX-License-Identifier: GPL-3.0-or-later
import assert from 'node:assert/strict';
import { test } from 'node:test';

import { askHost, hostFailure, HOST_NAME } from '../../src/lib/host.js';

test('a host the browser cannot find or may not start is "not installed"; other failures are not', () => {
  const cases = [
    ['Specified native messaging host not found.', 'notInstalled'],
    ['Access to the specified native messaging host is forbidden.', 'notInstalled'],
    ['No such native application com.tallowin.native', 'notInstalled'],
    ['This extension does not have permission to use native application com.tallowin.native ' +
      '(or the application is not installed)', 'notInstalled'],
    ['Native host has exited.', 'failed'],
    ['Error when communicating with the native messaging host.', 'failed'],
    ['An unexpected error occurred', 'failed'],
  ];
  for (const [message, failure] of cases) {
    assert.equal(hostFailure(new Error(message)), failure, message);
  }
  assert.equal(hostFailure(undefined), 'failed');
});

test('askHost sends one message to Tallowin\'s host and reports what came back', async () => {
  const sent = [];
  const answering = { sendNativeMessage: async (name, message) => (sent.push([name, message]), { ok: true }) };
  assert.deepEqual(await askHost(answering, { type: 'accounts', host: 'github.com' }), { reply: { ok: true } });
  assert.deepEqual(sent, [[HOST_NAME, { type: 'accounts', host: 'github.com' }]]);
  assert.equal(HOST_NAME, 'com.tallowin.native');

  const missing = { sendNativeMessage: async () => { throw new Error('Specified native messaging host not found.'); } };
  assert.deepEqual(await askHost(missing, { type: 'accounts' }), { failure: 'notInstalled' });
});
