// SPDX-License-Identifier: GPL-3.0-or-later
// One request to Tallowin's native-messaging host and what became of it.

/** The name under which Tallowin installs its host for the browsers. */
export const HOST_NAME = 'com.tallowin.native';

// How the browsers say that no host of that name is installed for this extension
// (Chromium: "Specified native messaging host not found." or "Access to the specified
// native messaging host is forbidden."; Firefox: "No such native application …" or
// "This extension does not have permission to use native application … (or the
// application is not installed)").
const NOT_INSTALLED = /not found|no such native application|forbidden|not installed|does not have permission/i;

/** 'notInstalled' when the browser couldn't start the host, else 'failed'. */
export function hostFailure(error) {
  const message = typeof error?.message === 'string' ? error.message : String(error ?? '');
  return NOT_INSTALLED.test(message) ? 'notInstalled' : 'failed';
}

/**
 * Sends one message; resolves to {reply} or {failure: 'notInstalled' | 'failed'}.
 * `runtime` is the extension's runtime API (browser.runtime or chrome.runtime).
 */
export async function askHost(runtime, message) {
  try {
    const reply = await runtime.sendNativeMessage(HOST_NAME, message);
    return { reply };
  } catch (error) {
    return { failure: hostFailure(error) };
  }
}
