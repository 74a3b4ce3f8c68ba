// SPDX-License-Identifier: GPL-3.0-or-later
// Which of an account's twenty codes is current, how long it stays valid, and when the
// whole list has run out. Time always comes in as `now`, in seconds since 1970 (with
// fraction), so that nothing here reads the clock.

/** Seconds to wait after asking before asking again when a fresh reply is already spent. */
export const MIN_SECONDS_BETWEEN_ASKS = 5;

function isWhole(value) {
  return Number.isSafeInteger(value);
}

/**
 * The current code of an entry of the "accounts" reply, or null when the codes don't cover
 * `now` (the list has run out, the clock went back before "start", or the entry is malformed).
 * @returns {{code: string, index: number, remaining: number, fraction: number} | null}
 */
export function currentCode(entry, now) {
  const { start, period, codes } = entry ?? {};
  if (!isWhole(start) || !isWhole(period) || period < 1 || !Array.isArray(codes)) {
    return null;
  }
  if (!Number.isFinite(now) || now < start) {
    return null;
  }
  const index = Math.floor((now - start) / period);
  const code = codes[index];
  if (index >= codes.length || typeof code !== 'string') {
    return null;
  }
  // Seconds until this code's step ends, and that share of the whole step for the ring.
  const remaining = start + (index + 1) * period - now;
  return { code, index, remaining, fraction: remaining / period };
}

/** Whole seconds shown beside the ring: 30 at the start of a 30-second step, 1 at its end. */
export function secondsShown(remaining) {
  return Math.max(1, Math.ceil(remaining - 1e-9));
}

/**
 * True when the reply no longer gives a current code for some account and the last
 * question was not asked within the last few seconds (a clock that jumped must not make
 * the popup ask in a loop).
 */
export function shouldAskAgain(accounts, now, lastAskedAt) {
  if (Number.isFinite(lastAskedAt) && now - lastAskedAt < MIN_SECONDS_BETWEEN_ASKS && now >= lastAskedAt) {
    return false;
  }
  return accounts.some((entry) => currentCode(entry, now) === null);
}

/** The code as shown: split into two groups ("123 456", "1234 5678", "123 4567"). */
export function groupedCode(code) {
  if (code.length < 5) {
    return code;
  }
  const half = Math.floor(code.length / 2);
  return `${code.slice(0, half)} ${code.slice(half)}`;
}
