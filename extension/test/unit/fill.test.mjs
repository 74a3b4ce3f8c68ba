// SPDX-License-Identifier: GPL-3.0-or-later
// Finding and filling the one-time-code field, on a table of small pages.
import assert from 'node:assert/strict';
import { test } from 'node:test';

import { fillOneTimeCode } from '../../src/lib/fill.js';

// linkedom comes from npm (npm ci in extension/); without it these tests are skipped,
// except in CI (CI=true), where that is a failure.
let parseHTML;
try {
  ({ parseHTML } = await import('linkedom'));
} catch (error) {
  if (['true', '1', 'yes'].includes((process.env.CI ?? '').toLowerCase())) {
    throw error;
  }
}
const skip = parseHTML ? false : 'linkedom is not installed: run npm ci in extension/';

const CODE = '493107';

function page(body) {
  return parseHTML(`<!DOCTYPE html><html><body><form id="form">${body}</form></body></html>`).document;
}

/** Ids of the fields that hold something after filling, with what they hold. */
function filled(doc) {
  return Object.fromEntries([...doc.querySelectorAll('input')]
    .filter((input) => input.value !== '')
    .map((input) => [input.id, input.value]));
}

const fixtures = [
  {
    name: 'autocomplete="one-time-code" wins over an earlier field named code',
    html: '<input id="user" name="user"><input id="code" name="code"><input id="otp" autocomplete="one-time-code">',
    expected: { otp: CODE },
  },
  {
    name: 'autocomplete token among others',
    html: '<input id="a"><input id="b" autocomplete="section-login one-time-code">',
    expected: { b: CODE },
  },
  {
    name: 'name in camel case (totpPin), after the user name',
    html: '<input id="identifier" name="identifier" autocomplete="username"><input id="t" name="totpPin" type="tel">',
    expected: { t: CODE },
  },
  { name: 'a strong name outweighs "login"', html: '<input id="login_otp" name="login_otp">', expected: { login_otp: CODE } },
  {
    name: 'a placeholder that mentions the phone the code went to',
    html: '<input id="c" name="c" placeholder="Enter the code we sent to your phone">',
    expected: { c: CODE },
  },
  { name: 'a bank code', html: '<input id="b" name="bank_code">', expected: {} },
  { name: 'the name otc', html: '<input id="x" name="otc" type="tel">', expected: { x: CODE } },
  { name: 'an id with mfa in it', html: '<input id="mfacode">', expected: { mfacode: CODE } },
  { name: 'id verification_code', html: '<input id="verification_code">', expected: { verification_code: CODE } },
  { name: 'a class that says two-factor', html: '<input id="f" class="form-control two-factor-input">', expected: { f: CODE } },
  {
    name: 'placeholder "6-digit code"',
    html: '<input id="search" type="search"><input id="f1" name="field1" placeholder="Enter the 6-digit code">',
    expected: { f1: CODE },
  },
  {
    name: 'a label naming it',
    html: '<label for="f2">Authentication code</label><input id="f2" name="f2">',
    expected: { f2: CODE },
  },
  {
    name: 'a wrapping label naming it',
    html: '<label>Code from your authenticator app <input id="f3"></label>',
    expected: { f3: CODE },
  },
  {
    name: 'aria-labelledby',
    html: '<span id="lbl">One-time password</span><input id="f4" aria-labelledby="lbl">',
    expected: { f4: CODE },
  },
  {
    name: 'a numeric field of 6 characters, when nothing names one',
    html: '<input id="email" type="email"><input id="n" inputmode="numeric" maxlength="6">',
    expected: { n: CODE },
  },
  { name: 'a numeric field of 4 characters is not one', html: '<input id="n" inputmode="numeric" maxlength="4">', expected: {} },
  {
    name: 'one box per digit',
    html: [0, 1, 2, 3, 4, 5].map((i) => `<input id="d${i}" maxlength="1" inputmode="numeric">`).join(''),
    expected: Object.fromEntries([...CODE].map((digit, i) => [`d${i}`, digit])),
  },
  {
    name: 'one box per digit, the first one marked',
    html: '<input id="d0" maxlength="1" autocomplete="one-time-code">' +
      [1, 2, 3, 4, 5].map((i) => `<input id="d${i}" maxlength="1">`).join(''),
    expected: Object.fromEntries([...CODE].map((digit, i) => [`d${i}`, digit])),
  },
  {
    name: 'five single-character boxes do not hold six digits',
    html: [0, 1, 2, 3, 4].map((i) => `<input id="d${i}" maxlength="1" inputmode="numeric">`).join(''),
    expected: {},
  },
  {
    name: 'hidden, disabled, read-only and hidden-typed code fields are passed over',
    html: '<input id="h" type="hidden" name="otp"><div hidden><input id="in-hidden" name="otp"></div>' +
      '<input id="dis" name="otp" disabled><input id="ro" name="otp" readonly>' +
      '<input id="aria" name="otp" aria-hidden="true"><input id="live" name="otp_code">',
    expected: { live: CODE },
  },
  { name: 'a postal code', html: '<input id="p" name="postal_code" inputmode="numeric" maxlength="6">', expected: {} },
  { name: 'a promo code', html: '<input id="p" name="promoCode"><label for="q">Promo code</label><input id="q">', expected: {} },
  { name: 'a card security code', html: '<input id="c" name="card_cvc" maxlength="4"><input id="s" autocomplete="cc-csc" placeholder="Security code">', expected: {} },
  { name: 'a phone number', html: '<input id="t" type="tel" name="phone" maxlength="8">', expected: {} },
  { name: 'user name and password only', html: '<input id="u" name="username"><input id="p" name="password" type="password">', expected: {} },
  { name: 'checkboxes never', html: '<input id="c" type="checkbox" name="otp_remember">', expected: {} },
];

test('finds the code field on each page', { skip }, async (t) => {
  for (const fixture of fixtures) {
    await t.test(fixture.name, () => {
      const doc = page(fixture.html);
      const result = fillOneTimeCode(CODE, undefined, doc);
      assert.deepEqual(filled(doc), fixture.expected);
      assert.equal(result.filled, Object.keys(fixture.expected).length > 0);
      assert.equal(JSON.stringify(result).includes(CODE), false, 'the result never carries the code');
    });
  }
});

test('finds a code field inside a web component\'s open shadow root', { skip }, () => {
  const doc = page('<input id="user" name="user"><x-code-entry id="entry"></x-code-entry>');
  const root = doc.getElementById('entry').attachShadow({ mode: 'open' });
  root.innerHTML = '<input id="inner" name="otp" inputmode="numeric">';
  assert.deepEqual(fillOneTimeCode(CODE, undefined, doc), { filled: true, fields: 1 });
  assert.equal(root.querySelector('input').value, CODE);
  assert.equal(doc.getElementById('user').value, '');
});

test('fills through the prototype setter and sends bubbling input and change events', { skip }, () => {
  const doc = page('<input id="otp" autocomplete="one-time-code">');
  const input = doc.getElementById('otp');
  // A framework that tracks the value on the element itself (as React does) must not see
  // the new value before its input handler runs, or it takes the event for no change.
  let tracked = '';
  const native = Object.getOwnPropertyDescriptor(Object.getPrototypeOf(input), 'value')
    ?? Object.getOwnPropertyDescriptor(Object.getPrototypeOf(Object.getPrototypeOf(input)), 'value');
  Object.defineProperty(input, 'value', {
    configurable: true,
    get() { return native.get.call(this); },
    set(value) { tracked = value; native.set.call(this, value); },
  });
  const events = [];
  doc.getElementById('form').addEventListener('input', (event) => events.push([event.type, event.target.id, tracked]));
  doc.getElementById('form').addEventListener('change', (event) => events.push([event.type, event.target.id, tracked]));

  assert.deepEqual(fillOneTimeCode(CODE, undefined, doc), { filled: true, fields: 1 });
  assert.equal(input.value, CODE);
  assert.deepEqual(events, [['input', 'otp', ''], ['change', 'otp', '']]);
});

test('fills nothing when the page is no longer at the chosen origin, or the code is not digits', { skip }, () => {
  const doc = page('<input id="otp" autocomplete="one-time-code">');
  Object.defineProperty(doc.defaultView, 'location', { value: { origin: 'https://elsewhere.example' } });
  assert.deepEqual(fillOneTimeCode(CODE, 'https://login.example.org', doc), { filled: false, reason: 'elsewhere' });
  assert.deepEqual(fillOneTimeCode('12<b>', undefined, doc), { filled: false, reason: 'badCode' });
  assert.deepEqual(filled(doc), {});
  assert.equal(fillOneTimeCode(CODE, 'https://elsewhere.example', doc).filled, true);
});
