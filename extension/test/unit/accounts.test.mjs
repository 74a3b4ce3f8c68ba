// SPDX-License-Identifier: GPL-3.0-or-later
import assert from 'node:assert/strict';
import { test } from 'node:test';

import { accountEntry, matchesSearch, orderedByScore, readAccountsReply } from '../../src/lib/accounts.js';

function entry(id, score, extra = {}) {
  return {
    id, issuer: `Issuer ${id}`, label: `label ${id}`, score, period: 30, start: 990,
    codes: Array(20).fill('123456'), colors: ['#FF6B5E', '#E5484D'], icon: '', ...extra,
  };
}

test('accounts are ordered by score, highest first, equal scores in the order of the reply', () => {
  const cases = [
    [[['A', 0], ['B', 0], ['C', 0]], 'ABC'],
    [[['A', 0], ['B', 95], ['C', 40], ['D', 95], ['E', 0]], 'BDCAE'],
    [[['A', 10], ['B', 20], ['C', 10], ['D', 20]], 'BDAC'],
    [[], ''],
  ];
  for (const [accounts, expected] of cases) {
    const reply = { ok: true, host: 'github.com', accounts: accounts.map(([id, score]) => entry(id, score)) };
    const read = readAccountsReply(reply);
    assert.equal(read.kind, 'accounts');
    assert.equal(read.accounts.map((account) => account.id).join(''), expected);
  }
  // Many equal scores: a sort that isn't stable would shuffle them.
  const many = Array.from({ length: 40 }, (_, i) => entry(`id${i}`, i % 2 ? 5 : 1));
  const ids = orderedByScore(many.map(accountEntry)).map((account) => account.id);
  assert.deepEqual(ids, [...many.filter((_, i) => i % 2), ...many.filter((_, i) => !(i % 2))].map((e) => e.id));
});

test('error replies keep their code and message; other shapes are invalid', () => {
  const errors = [
    ['unknown', 'Unknown request.'],
    ['noVault', 'Open Tallowin to set up your vault.'],
    ['locked', 'Open Tallowin and unlock it with your master password.'],
    ['cancelled', 'Authentication was cancelled.'],
  ];
  for (const [error, message] of errors) {
    assert.deepEqual(readAccountsReply({ ok: false, error, message }), { kind: 'error', error, message });
  }
  for (const reply of [null, 'ok', [], {}, { ok: true }, { ok: 'true', accounts: [] }, { ok: false, error: 'locked' }]) {
    assert.deepEqual(readAccountsReply(reply), { kind: 'invalid' }, JSON.stringify(reply));
  }
});

test('malformed entries are left out; bad colours and icons that are not PNG data are dropped', () => {
  const reply = {
    ok: true,
    host: 'example.org',
    accounts: [
      entry('good', 1),
      entry('no-codes', 1, { codes: [] }),
      entry('letters', 1, { codes: ['12345a'] }),
      entry('zero-period', 1, { period: 0 }),
      entry('no-id', 1, { id: '' }),
      entry('odd-colours', 2, { colors: ['red', 'url(https://example.org/)'], icon: 'https://example.org/i.png' }),
      entry('icon', 0, { icon: 'data:image/png;base64,iVBORw0KGgo=' }),
      entry('svg-icon', 0, { icon: 'data:image/svg+xml;base64,PHN2Zz4=' }),
      entry('no-score', 0, { score: 'high' }),
      'not an object',
    ],
  };
  const read = readAccountsReply(reply);
  assert.deepEqual(read.accounts.map((account) => account.id), ['odd-colours', 'good', 'icon', 'svg-icon', 'no-score']);
  const byID = Object.fromEntries(read.accounts.map((account) => [account.id, account]));
  assert.equal(byID['odd-colours'].colors, null);
  assert.equal(byID['odd-colours'].icon, '');
  assert.deepEqual(byID.good.colors, ['#FF6B5E', '#E5484D']);
  assert.equal(byID.icon.icon, 'data:image/png;base64,iVBORw0KGgo=');
  assert.equal(byID['svg-icon'].icon, '');
  assert.equal(byID['no-score'].score, 0);
});

test('search matches every word in the issuer or label, ignoring case and accents', () => {
  const account = { issuer: 'Société Générale', label: 'me@example.org' };
  const cases = [
    ['', true], ['soc', true], ['SOCIETE gen', true], ['générale me@', true],
    ['example société', true], ['bank', false], ['soc bank', false],
  ];
  for (const [query, expected] of cases) {
    assert.equal(matchesSearch(account, query), expected, `"${query}"`);
  }
});
