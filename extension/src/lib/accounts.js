// SPDX-License-Identifier: GPL-3.0-or-later
// Reading the host's replies: the accounts it sends (checked, ordered by score) or the
// error it reports, and the search over the list.

const HEX_COLOUR = /^#[0-9A-Fa-f]{6}$/;
const PNG_DATA_URL = /^data:image\/png;base64,[A-Za-z0-9+/]+={0,2}$/;

/** The four error codes the host answers with. */
export const HOST_ERRORS = new Set(['unknown', 'noVault', 'locked', 'cancelled']);

/** An entry of the "accounts" reply as the popup uses it, or null when it is malformed. */
export function accountEntry(value) {
  if (value === null || typeof value !== 'object') {
    return null;
  }
  const { id, issuer, label, score, period, start, codes, colors, icon } = value;
  const wellFormed =
    typeof id === 'string' && id !== '' &&
    typeof issuer === 'string' && typeof label === 'string' &&
    Number.isSafeInteger(period) && period >= 1 &&
    Number.isSafeInteger(start) &&
    Array.isArray(codes) && codes.length > 0 &&
    codes.every((code) => typeof code === 'string' && /^[0-9]{1,10}$/.test(code));
  if (!wellFormed) {
    return null;
  }
  const colours = Array.isArray(colors) && colors.length === 2 && colors.every((c) => HEX_COLOUR.test(c))
    ? [colors[0], colors[1]]
    : null;
  return {
    id,
    issuer,
    label,
    score: Number.isFinite(score) ? score : 0,
    period,
    start,
    codes: [...codes],
    colors: colours,
    icon: typeof icon === 'string' && PNG_DATA_URL.test(icon) ? icon : '',
  };
}

/** Highest score first; accounts of equal score keep the order they came in. */
export function orderedByScore(accounts) {
  return accounts
    .map((account, position) => ({ account, position }))
    .sort((a, b) => b.account.score - a.account.score || a.position - b.position)
    .map(({ account }) => account);
}

/**
 * What a reply of the host says:
 *   {kind: 'accounts', host, accounts} with the well-formed entries ordered by score, or
 *   {kind: 'error', error, message} for an error reply, or
 *   {kind: 'invalid'} for anything else.
 */
export function readAccountsReply(reply) {
  if (reply === null || typeof reply !== 'object') {
    return { kind: 'invalid' };
  }
  if (reply.ok === true && Array.isArray(reply.accounts)) {
    const accounts = reply.accounts.map(accountEntry).filter((entry) => entry !== null);
    return {
      kind: 'accounts',
      host: typeof reply.host === 'string' ? reply.host : '',
      accounts: orderedByScore(accounts),
    };
  }
  if (reply.ok === false && typeof reply.error === 'string' && typeof reply.message === 'string') {
    return { kind: 'error', error: reply.error, message: reply.message };
  }
  return { kind: 'invalid' };
}

function folded(text) {
  return text.normalize('NFKD').replace(/\p{M}/gu, '').toLocaleLowerCase();
}

/** True when every word of the query appears in the account's issuer or label. */
export function matchesSearch(account, query) {
  const words = folded(query).split(/\s+/u).filter((word) => word !== '');
  const haystack = folded(`${account.issuer} ${account.label}`);
  return words.every((word) => haystack.includes(word));
}
