// SPDX-License-Identifier: GPL-3.0-or-later
// Finds the one-time-code field of a page and fills it. `fillOneTimeCode` is injected into
// the page the user chose (scripting.executeScript with `func`), so it must stay one
// self-contained function: everything it uses is declared inside it.

/**
 * Fills `code` into the page's one-time-code field, with the events that frameworks listen
 * to. Nothing is filled when the document is no longer at `expectedOrigin` (the tab went
 * elsewhere after the popup opened); pass undefined to skip that check.
 * @returns {{filled: boolean, fields?: number, reason?: string}} never the code itself.
 */
export function fillOneTimeCode(code, expectedOrigin, doc = document) {
  // Name and id words that mark a one-time-code field, or rule a field out. A strong name
  // ("login_otp") outweighs a word like "login"; nothing outweighs "postal" or "cvc".
  const STRONG = /(otp|totp|hotp|mfa|2fa|tfa|twofactor|onetime|passcode|2sv|2step|twostep)/;
  const STRONG_WORDS = new Set(['otc', 'authcode', 'verificationcode']);
  const WEAK_WORDS = new Set(['code', 'token', 'verification', 'verify', 'challenge']);
  const EXCLUDED_WORDS = new Set([
    'postal', 'post', 'postcode', 'zip', 'zipcode', 'promo', 'coupon', 'country', 'area', 'discount',
    'invite', 'invitation', 'referral', 'gift', 'voucher', 'captcha', 'phone', 'tel', 'dial',
    'card', 'cvv', 'cvc', 'csc', 'cc', 'credit', 'currency', 'language', 'lang', 'tax', 'vat',
    'sort', 'swift', 'iban', 'color', 'colour', 'csrf', 'xsrf', 'recovery', 'backup',
  ]);
  const WEAKLY_EXCLUDED_WORDS = new Set(['search', 'user', 'username', 'email', 'login', 'name', 'bank', 'account']);
  const LABEL_TEXT = /(one[- ]?time|2fa|two[- ]factor|2[- ]step|two[- ]step|authenticat|verification code|sign-?in code|login code|\botp\b|\btotp\b|\bmfa\b|[6-8][- ]digit|(six|seven|eight)[- ]digit|\bcode\b)/i;
  const LABEL_EXCLUDED = /(postal|post code|zip|promo|coupon|discount|gift|voucher|referral|invit|captcha|card|cvv|cvc|country|recovery|backup)/i;
  const TEXT_TYPES = new Set(['', 'text', 'tel', 'number', 'password']);

  const view = doc.defaultView;
  if (expectedOrigin !== undefined && view?.location?.origin !== expectedOrigin) {
    return { filled: false, reason: 'elsewhere' };
  }
  if (typeof code !== 'string' || !/^[0-9]{1,10}$/.test(code)) {
    return { filled: false, reason: 'badCode' };
  }

  function usable(input) {
    const type = (input.getAttribute('type') ?? '').toLowerCase();
    if (!TEXT_TYPES.has(type) || input.disabled || input.readOnly ||
        input.hasAttribute('disabled') || input.hasAttribute('readonly')) {
      return false;
    }
    if (input.closest('[hidden], [aria-hidden="true"]')) {
      return false;
    }
    if (typeof input.checkVisibility === 'function') {
      return input.checkVisibility({ checkVisibilityCSS: true });
    }
    return true;
  }

  // "totpPin" → ["totp", "pin"]; "two-factor_code" → ["two", "factor", "code"].
  function words(text) {
    return (text ?? '')
      .replace(/([a-z])([A-Z])/g, '$1 $2')
      .toLowerCase()
      .split(/[^a-z0-9]+/)
      .filter((word) => word !== '');
  }

  // Words of the name and id first, then of the class and test id.
  function attributeWords(input) {
    return ['name', 'id', 'class', 'data-testid']
      .map((attribute) => words(input.getAttribute(attribute)));
  }

  function labelText(input) {
    const texts = [input.getAttribute('aria-label'), input.getAttribute('placeholder'), input.getAttribute('title')];
    const labelledBy = input.getAttribute('aria-labelledby');
    if (labelledBy) {
      for (const id of labelledBy.split(/\s+/)) {
        texts.push(doc.getElementById(id)?.textContent);
      }
    }
    const id = input.getAttribute('id');
    if (id) {
      for (const label of doc.querySelectorAll('label[for]')) {
        if (label.getAttribute('for') === id) {
          texts.push(label.textContent);
        }
      }
    }
    texts.push(input.closest('label')?.textContent);
    return texts.filter((text) => typeof text === 'string').join(' ');
  }

  function excluded(input) {
    const [name, id] = attributeWords(input);
    if ([...name, ...id].some((word) => EXCLUDED_WORDS.has(word))) {
      return true;
    }
    const autocomplete = (input.getAttribute('autocomplete') ?? '').toLowerCase();
    return /\b(username|email|tel|postal-code|cc-[a-z-]+|country|current-password|new-password)\b/.test(autocomplete);
  }

  function weaklyExcluded(input) {
    const [name, id] = attributeWords(input);
    return [...name, ...id].some((word) => WEAKLY_EXCLUDED_WORDS.has(word));
  }

  // 1: autocomplete="one-time-code"; 2: a name or id that says so; 3: a label, placeholder
  // or aria-label that says so; 4: a numeric field of 6 to 8 characters; 0: none of these.
  function rank(input) {
    const autocomplete = (input.getAttribute('autocomplete') ?? '').toLowerCase().split(/\s+/);
    if (autocomplete.includes('one-time-code')) {
      return 1;
    }
    if (excluded(input)) {
      return 0;
    }
    const lists = attributeWords(input);
    const named = lists.some((list) => STRONG.test(list.join('')) ||
      list.some((word) => STRONG_WORDS.has(word)));
    const weaklyNamed = lists.slice(0, 2).some((list) => list.some((word) => WEAK_WORDS.has(word)));
    if (named || (weaklyNamed && !weaklyExcluded(input))) {
      return 2;
    }
    const text = labelText(input);
    if (LABEL_TEXT.test(text) && !LABEL_EXCLUDED.test(text)) {
      return 3;
    }
    const inputMode = (input.getAttribute('inputmode') ?? '').toLowerCase();
    const type = (input.getAttribute('type') ?? '').toLowerCase();
    const maxLength = Number(input.getAttribute('maxlength'));
    if ((inputMode === 'numeric' || type === 'tel' || type === 'number') && maxLength >= 6 && maxLength <= 8) {
      return 4;
    }
    return 0;
  }

  function valueSetter(input) {
    for (let proto = Object.getPrototypeOf(input); proto; proto = Object.getPrototypeOf(proto)) {
      const descriptor = Object.getOwnPropertyDescriptor(proto, 'value');
      if (descriptor?.set) {
        return descriptor.set;
      }
    }
    return null;
  }

  // The prototype's setter, not `input.value =`: frameworks that track the value on the
  // element itself (React) then see the change in the input event below.
  function setValue(input, value) {
    input.focus?.();
    const setter = valueSetter(input);
    if (setter) {
      setter.call(input, value);
    } else {
      input.value = value;
    }
    const InputEventType = view?.InputEvent ?? view?.Event ?? Event;
    const EventType = view?.Event ?? Event;
    input.dispatchEvent(new InputEventType('input', { bubbles: true, composed: true, inputType: 'insertText', data: value }));
    input.dispatchEvent(new EventType('change', { bubbles: true }));
  }

  function isNumeric(input) {
    const inputMode = (input.getAttribute('inputmode') ?? '').toLowerCase();
    const type = (input.getAttribute('type') ?? '').toLowerCase();
    return inputMode === 'numeric' || type === 'tel' || type === 'number' ||
      /\\d|0-9/.test(input.getAttribute('pattern') ?? '');
  }

  // The page's fields, and those inside open shadow roots (web components) after them.
  function allInputs(root) {
    const found = [...root.querySelectorAll('input')];
    for (const element of root.querySelectorAll('*')) {
      if (element.shadowRoot) {
        found.push(...allInputs(element.shadowRoot));
      }
    }
    return found;
  }

  const inputs = allInputs(doc).filter(usable);
  const isBox = (input) => Number(input.getAttribute('maxlength')) === 1;

  // One box per digit: the run of single-character fields around inputs[at], when it is
  // exactly as long as the code.
  function boxesAround(at) {
    let first = at;
    while (first > 0 && isBox(inputs[first - 1])) {
      --first;
    }
    let end = at;
    while (end < inputs.length && isBox(inputs[end])) {
      ++end;
    }
    return end - first === code.length ? inputs.slice(first, end) : null;
  }

  function fillBoxes(boxes) {
    boxes.forEach((box, position) => setValue(box, code[position]));
    return { filled: true, fields: boxes.length };
  }

  let best = null;
  let bestRank = 0;
  for (const input of inputs) {
    const r = rank(input);
    if (r !== 0 && (bestRank === 0 || r < bestRank)) {
      best = input;
      bestRank = r;
    }
  }
  if (best) {
    const boxes = isBox(best) ? boxesAround(inputs.indexOf(best)) : null;
    if (boxes) {
      return fillBoxes(boxes);
    }
    setValue(best, code);
    return { filled: true, fields: 1 };
  }
  // Nothing says "code": digit boxes alone will do.
  for (let i = 0; i < inputs.length; ++i) {
    const boxes = isBox(inputs[i]) ? boxesAround(i) : null;
    if (boxes && boxes.every(isNumeric)) {
      return fillBoxes(boxes);
    }
  }
  return { filled: false, reason: 'noField' };
}
