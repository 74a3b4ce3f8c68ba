// SPDX-License-Identifier: GPL-3.0-or-later
import assert from 'node:assert/strict';
import { test } from 'node:test';

import { currentCode, groupedCode, secondsShown, shouldAskAgain } from '../../src/lib/codes.js';

const codes = Array.from({ length: 20 }, (_, i) => String(100000 + i));
const entry = { start: 990, period: 30, codes };

test('the current code is codes[floor((now - start) / period)] while the list lasts', () => {
  const cases = [
    // now, index, remaining seconds
    [990, 0, 30],
    [1019.5, 0, 0.5],
    [1020, 1, 30],
    [1021.25, 1, 28.75],
    [990 + 19 * 30, 19, 30],
    [990 + 600 - 0.001, 19, 0.001],
  ];
  for (const [now, index, remaining] of cases) {
    const current = currentCode(entry, now);
    assert.equal(current?.index, index, `at ${now}`);
    assert.equal(current.code, codes[index]);
    assert.ok(Math.abs(current.remaining - remaining) < 1e-6, `remaining at ${now}: ${current.remaining}`);
    assert.ok(Math.abs(current.fraction - remaining / 30) < 1e-6);
  }
});

test('no current code once the twenty steps ran out, before the start, or for a malformed entry', () => {
  assert.equal(currentCode(entry, 990 + 600), null);
  assert.equal(currentCode(entry, 989.9), null);
  assert.equal(currentCode(entry, Number.NaN), null);
  assert.equal(currentCode({ ...entry, codes: codes.slice(0, 3) }, 990 + 90), null);
  for (const broken of [{ ...entry, period: 0 }, { ...entry, start: 1.5 }, { ...entry, codes: 'x' }, null]) {
    assert.equal(currentCode(broken, 1000), null);
  }
  // A 60-second account of the same reply still has codes when the 30-second one has none.
  assert.equal(currentCode({ start: 960, period: 60, codes }, 990 + 600)?.index, 10);
});

test('the countdown shows whole seconds from the full period down to 1', () => {
  const cases = [[30, 30], [29.5, 30], [29, 29], [1.2, 2], [1, 1], [0.001, 1]];
  for (const [remaining, shown] of cases) {
    assert.equal(secondsShown(remaining), shown, `for ${remaining}`);
  }
});

test('asks again only when an account has run out, and not again within five seconds', () => {
  const quick = { start: 990, period: 30, codes };
  const slow = { start: 960, period: 60, codes };
  assert.equal(shouldAskAgain([quick, slow], 1500, 990), false);
  assert.equal(shouldAskAgain([slow, quick], 1590, 990), true, 'the 30-second account ran out');
  assert.equal(shouldAskAgain([slow], 1590, 990), false);
  assert.equal(shouldAskAgain([quick], 1590, 1587), false, 'asked three seconds ago');
  assert.equal(shouldAskAgain([quick], 1592, 1587), true);
  assert.equal(shouldAskAgain([quick], 900, 1587), true, 'the clock went back before the start');
  assert.equal(shouldAskAgain([quick], 1590, Number.NaN), true);
  assert.equal(shouldAskAgain([], 99999, 0), false);
});

test('codes are shown in two groups', () => {
  const cases = [['123456', '123 456'], ['1234567', '123 4567'], ['12345678', '1234 5678'], ['1234', '1234']];
  for (const [code, shown] of cases) {
    assert.equal(groupedCode(code), shown);
  }
});
