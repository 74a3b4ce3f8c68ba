// SPDX-License-Identifier: GPL-3.0-or-later
// The popup: asks Tallowin for the accounts with the active tab's host, lists them by score
// with their current codes, and on a choice copies the code, fills it into that tab and
// tells Tallowin which account was used there.

import { currentCode, groupedCode, secondsShown, shouldAskAgain } from './lib/codes.js';
import { matchesSearch, readAccountsReply } from './lib/accounts.js';
import { askHost } from './lib/host.js';
import { fillOneTimeCode } from './lib/fill.js';
import { texts } from './lib/texts.js';

const api = globalThis.browser ?? globalThis.chrome;
const RING_RADIUS = 13;
const RING_LENGTH = 2 * Math.PI * RING_RADIUS;
const SVG = 'http://www.w3.org/2000/svg';

const search = document.getElementById('search');
const list = document.getElementById('accounts');
const notice = document.getElementById('notice');
const problem = document.getElementById('problem');
const problemTitle = document.getElementById('problem-title');
const problemMessage = document.getElementById('problem-message');
const retry = document.getElementById('retry');

const state = {
  tabId: undefined,
  host: '',
  origin: undefined,
  accounts: [],
  shown: [],
  active: 0,
  cards: new Map(),
  lastAskedAt: Number.NaN,
  asking: false,
  choosing: false,
  hasProblem: false,
};

const now = () => Date.now() / 1000;

/** The host and origin of an http(s) page; the popup fills only such pages. */
function pageOf(tab) {
  try {
    const url = new URL(tab?.url ?? '');
    if (url.protocol === 'http:' || url.protocol === 'https:') {
      return { host: url.hostname, origin: url.origin };
    }
  } catch {
    // No address (no activeTab grant) or not a URL: nothing to match or fill.
  }
  return { host: '', origin: undefined };
}

function say(text) {
  notice.textContent = text;
}

function showProblem(title, message) {
  state.hasProblem = true;
  state.accounts = [];
  state.shown = [];
  list.replaceChildren();
  state.cards.clear();
  search.setAttribute('aria-expanded', 'false');
  search.removeAttribute('aria-activedescendant');
  problemTitle.textContent = title;
  problemMessage.textContent = message;
  problem.hidden = false;
  say('');
  retry.focus();
}

function hideProblem() {
  state.hasProblem = false;
  problem.hidden = true;
}

async function ask() {
  if (state.asking) {
    return;
  }
  state.asking = true;
  state.lastAskedAt = now();
  if (state.accounts.length === 0) {
    say(texts.asking);
  }
  const outcome = await askHost(api.runtime, { type: 'accounts', host: state.host });
  state.asking = false;
  if (outcome.failure === 'notInstalled') {
    showProblem(texts.notInstalledTitle, texts.notInstalledMessage);
    return;
  }
  const read = outcome.failure ? { kind: 'invalid' } : readAccountsReply(outcome.reply);
  if (read.kind === 'error') {
    showProblem(texts.hostErrorTitles[read.error] ?? texts.failedTitle, read.message);
    return;
  }
  if (read.kind !== 'accounts') {
    showProblem(texts.failedTitle, texts.failedMessage);
    return;
  }
  const hadFocus = problem.contains(document.activeElement);
  const activeID = state.shown[state.active]?.id;
  hideProblem();
  say('');
  state.accounts = read.accounts;
  applySearch(activeID);
  if (hadFocus) {
    search.focus();
  }
}

function applySearch(keepID) {
  const query = search.value;
  state.shown = state.accounts.filter((account) => matchesSearch(account, query));
  const kept = state.shown.findIndex((account) => account.id === keepID);
  state.active = kept >= 0 ? kept : 0;
  render();
}

function makeCard(account, index) {
  const item = document.createElement('li');
  item.className = 'card';
  item.id = `account-${index}`;
  item.setAttribute('role', 'option');
  if (account.colors) {
    item.style.setProperty('--top', account.colors[0]);
    item.style.setProperty('--bottom', account.colors[1]);
  }

  const icon = document.createElement('span');
  icon.className = 'icon';
  icon.setAttribute('aria-hidden', 'true');
  if (account.icon) {
    const image = document.createElement('img');
    image.src = account.icon;
    image.alt = '';
    icon.append(image);
  } else {
    icon.textContent = [...account.issuer.trim()][0]?.toLocaleUpperCase() ?? '?';
  }

  const names = document.createElement('span');
  names.className = 'names';
  const issuer = document.createElement('span');
  issuer.className = 'issuer';
  issuer.textContent = account.issuer;
  names.append(issuer);
  if (account.label) {
    const label = document.createElement('span');
    label.className = 'label';
    label.textContent = account.label;
    names.append(label);
  }
  const code = document.createElement('span');
  code.className = 'code';
  names.append(code);

  const timer = document.createElement('span');
  timer.className = 'timer';
  timer.setAttribute('aria-hidden', 'true');
  const svg = document.createElementNS(SVG, 'svg');
  svg.setAttribute('viewBox', '0 0 30 30');
  for (const name of ['track', 'ring']) {
    const circle = document.createElementNS(SVG, 'circle');
    circle.setAttribute('class', name);
    circle.setAttribute('cx', '15');
    circle.setAttribute('cy', '15');
    circle.setAttribute('r', String(RING_RADIUS));
    circle.setAttribute('stroke-dasharray', String(RING_LENGTH));
    svg.append(circle);
  }
  const seconds = document.createElement('span');
  seconds.className = 'seconds';
  timer.append(svg, seconds);

  item.append(icon, names, timer);
  item.addEventListener('click', () => {
    state.active = index;
    markActive();
    void choose(account);
  });
  return { item, code, ring: svg.lastChild, seconds, fraction: 1 };
}

function render() {
  state.cards.clear();
  const items = state.shown.map((account, index) => {
    const card = makeCard(account, index);
    state.cards.set(account.id, card);
    return card.item;
  });
  if (items.length === 0) {
    const empty = document.createElement('li');
    empty.className = 'empty';
    empty.setAttribute('role', 'presentation');
    empty.textContent = state.accounts.length === 0 ? texts.noAccounts : texts.noMatch(search.value.trim());
    items.push(empty);
  }
  list.replaceChildren(...items);
  search.setAttribute('aria-expanded', String(state.shown.length > 0));
  refreshCodes(); // before markActive's scrolling lays the cards out: no ring animates in
  markActive();
}

function markActive() {
  state.shown.forEach((account, index) => {
    state.cards.get(account.id)?.item.setAttribute('aria-selected', String(index === state.active));
  });
  const activeCard = state.cards.get(state.shown[state.active]?.id);
  if (activeCard) {
    search.setAttribute('aria-activedescendant', activeCard.item.id);
    activeCard.item.scrollIntoView?.({ block: 'nearest' });
  } else {
    search.removeAttribute('aria-activedescendant');
  }
}

function refreshCodes() {
  const time = now();
  for (const account of state.shown) {
    const card = state.cards.get(account.id);
    const current = currentCode(account, time);
    const names = account.label ? `${account.issuer}, ${account.label}` : account.issuer;
    if (!current) {
      card.code.textContent = '······';
      card.seconds.textContent = '';
      card.ring.setAttribute('stroke-dashoffset', String(RING_LENGTH));
      card.fraction = 0;
      card.item.setAttribute('aria-label', `${names}: ${texts.refreshing}`);
      continue;
    }
    const left = secondsShown(current.remaining);
    card.code.textContent = groupedCode(current.code);
    card.seconds.textContent = String(left);
    // The ring runs down smoothly and jumps back to full at a new code.
    card.ring.style.transition = current.fraction > card.fraction ? 'none' : '';
    card.fraction = current.fraction;
    card.ring.setAttribute('stroke-dashoffset', String(RING_LENGTH * (1 - current.fraction)));
    // No seconds in the name: a screen reader would repeat it every second.
    card.item.setAttribute('aria-label', `${names}: ${groupedCode(current.code)}`);
  }
}

function tick() {
  if (!state.hasProblem && shouldAskAgain(state.accounts, now(), state.lastAskedAt)) {
    void ask();
  }
  refreshCodes();
  setTimeout(tick, 1000 - (Date.now() % 1000) + 5);
}

async function copy(text) {
  try {
    await navigator.clipboard.writeText(text);
    return true;
  } catch {
    // Not focused, or no clipboard API here: the older way, allowed by clipboardWrite.
  }
  const area = document.createElement('textarea');
  area.value = text;
  area.setAttribute('readonly', '');
  area.className = 'visually-hidden';
  document.body.append(area);
  area.select();
  let copied = false;
  try {
    copied = document.execCommand('copy');
  } catch {
    copied = false;
  }
  area.remove();
  search.focus();
  return copied;
}

/** Fills the code into the tab the popup was opened on, and nowhere else. */
async function fill(code) {
  if (state.tabId === undefined || state.origin === undefined) {
    return null;
  }
  try {
    const [frame] = await api.scripting.executeScript({
      target: { tabId: state.tabId },
      func: fillOneTimeCode,
      args: [code, state.origin],
    });
    return frame?.result ?? null;
  } catch {
    return null; // the page can't be scripted (a store page, a PDF, no grant any more)
  }
}

async function choose(account) {
  const current = currentCode(account, now());
  if (state.choosing || !current) {
    return;
  }
  state.choosing = true;
  const copied = await copy(current.code);
  const filled = await fill(current.code);
  if (state.host) {
    await askHost(api.runtime, { type: 'remember', host: state.host, id: account.id });
  }
  state.choosing = false;
  if (filled?.filled) {
    window.close();
    return;
  }
  if (!copied) {
    say(texts.copyFailed);
  } else {
    say(filled?.reason === 'noField' ? texts.copiedNoField : texts.copiedNotFillable);
  }
}

function move(step) {
  if (state.shown.length === 0) {
    return;
  }
  state.active = Math.min(Math.max(state.active + step, 0), state.shown.length - 1);
  markActive();
}

document.addEventListener('keydown', (event) => {
  if (event.isComposing || event.altKey || event.ctrlKey || event.metaKey) {
    return;
  }
  if (event.target === retry) {
    return; // Enter and Space press the button
  }
  switch (event.key) {
    case 'ArrowDown':
      move(1);
      event.preventDefault();
      return;
    case 'ArrowUp':
      move(-1);
      event.preventDefault();
      return;
    case 'PageDown':
      move(5);
      event.preventDefault();
      return;
    case 'PageUp':
      move(-5);
      event.preventDefault();
      return;
    case 'Enter': {
      const account = state.shown[state.active];
      if (account) {
        void choose(account);
      }
      event.preventDefault();
      return;
    }
    default:
      // Typing anywhere goes to the search field.
      if (event.key.length === 1 && document.activeElement !== search) {
        search.focus();
      }
  }
});

search.addEventListener('input', () => applySearch(undefined));
retry.addEventListener('click', () => {
  hideProblem();
  void ask();
});

async function start() {
  search.focus();
  try {
    const [tab] = await api.tabs.query({ active: true, currentWindow: true });
    state.tabId = tab?.id;
    Object.assign(state, pageOf(tab));
  } catch {
    // No tab to fill: the codes can still be copied.
  }
  await ask();
  tick();
}

void start();
