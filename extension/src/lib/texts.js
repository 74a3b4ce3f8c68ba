// SPDX-License-Identifier: GPL-3.0-or-later
// What the popup says in its own words (the host's error messages are shown as sent; the
// search field's and list's names are in popup.html).

export const texts = {
  asking: 'Asking Tallowin…',
  notInstalledTitle: 'Tallowin isn’t set up in this browser',
  notInstalledMessage:
    'Install the Tallowin app on this computer and open it once: it lets this browser ask it ' +
    'for codes. Then open this panel again.',
  failedTitle: 'Tallowin didn’t answer',
  failedMessage: 'Its browser helper stopped without a reply. Open Tallowin, then try again.',
  hostErrorTitles: {
    noVault: 'No vault yet',
    locked: 'Tallowin is locked',
    cancelled: 'Not unlocked',
    unknown: 'Tallowin didn’t understand',
  },
  noAccounts: 'Your vault has no accounts yet. Add one in Tallowin.',
  noMatch: (query) => `No account matches “${query}”.`,
  refreshing: 'Getting new codes…',
  copiedNoField: 'Code copied. This page has no code field to fill: paste it.',
  copiedNotFillable: 'Code copied: paste it where the page asks for it.',
  copyFailed: 'The code couldn’t be copied.',
};
