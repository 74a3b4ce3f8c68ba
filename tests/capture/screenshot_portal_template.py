# SPDX-License-Identifier: GPL-3.0-or-later
'''The desktop portal's Screenshot interface for python3-dbusmock.

Each Screenshot call answers through a Request object at the path that the caller's
handle_token names, as xdg-desktop-portal does. The answer codes are taken in turn from the
"answers" parameter (0 when they run out): 0 copies the prepared picture "source" into
"folder" as a new file and answers with its URI; 1 (cancelled) and 2 (failed) answer with
no results. The answer is sent after the method's reply, as the real portal does.
'''

import os
import shutil
from pathlib import Path

import dbus
from dbusmock import mockobject
from gi.repository import GLib

BUS_NAME = 'org.freedesktop.portal.Desktop'
MAIN_OBJ = '/org/freedesktop/portal/desktop'
MAIN_IFACE = 'org.freedesktop.portal.Screenshot'
SYSTEM_BUS = False

REQUEST_IFACE = 'org.freedesktop.portal.Request'


def load(mock, parameters):
    mock.shot_source = parameters.get('source', '')
    mock.shot_folder = parameters.get('folder', '')
    mock.shot_answers = list(parameters.get('answers', []))
    mock.shot_count = 0
    mock.AddProperties(MAIN_IFACE, dbus.Dictionary({'version': dbus.UInt32(2)}, signature='sv'))


@dbus.service.method(MAIN_IFACE, in_signature='sa{sv}', out_signature='o',
                     sender_keyword='sender')
def Screenshot(self, parent_window, options, sender):
    self.shot_count += 1
    self.log(f'Screenshot {parent_window!r} {dict(options)!r}')
    token = str(options.get('handle_token', f'shot{self.shot_count}'))
    path = f'{MAIN_OBJ}/request/{sender[1:].replace(".", "_")}/{token}'
    answer = self.shot_answers.pop(0) if self.shot_answers else 0
    results = {}
    if answer == 0:
        target = Path(self.shot_folder) / f'Screenshot-{self.shot_count}.png'
        shutil.copyfile(self.shot_source, target)
        results['uri'] = target.as_uri()
    if path not in mockobject.objects:
        self.AddObject(path, REQUEST_IFACE, {}, [])
    request = mockobject.objects[path]

    def respond():
        request.EmitSignal(REQUEST_IFACE, 'Response', 'ua{sv}',
                           [dbus.UInt32(answer), dbus.Dictionary(results, signature='sv')])
        return False

    GLib.idle_add(respond)
    return dbus.ObjectPath(path)
