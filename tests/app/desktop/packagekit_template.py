# SPDX-License-Identifier: GPL-3.0-or-later
'''A small PackageKit for python3-dbusmock: transactions that answer SearchFiles, RefreshCache
and GetUpdates from the parameters.

Parameters: "files" (installed file -> package id), "updates" (package ids with a newer
version), "refresh_error" (details of a failing refresh; empty: it succeeds).
'''

import dbus

from dbusmock import mockobject

BUS_NAME = 'org.freedesktop.PackageKit'
MAIN_OBJ = '/org/freedesktop/PackageKit'
MAIN_IFACE = 'org.freedesktop.PackageKit'
SYSTEM_BUS = True

TRANSACTION_IFACE = 'org.freedesktop.PackageKit.Transaction'
EXIT_SUCCESS = 1
EXIT_FAILED = 2
INFO_INSTALLED = 1
INFO_NORMAL = 5
ERROR_NO_NETWORK = 2


def load(mock, parameters):
    mock.pk_files = dict(parameters.get('files', {}))
    mock.pk_updates = list(parameters.get('updates', []))
    mock.pk_refresh_error = parameters.get('refresh_error', '')
    mock.pk_transactions = 0
    mock.AddProperties(MAIN_IFACE, dbus.Dictionary({
        'VersionMajor': dbus.UInt32(1),
        'VersionMinor': dbus.UInt32(2),
        'VersionMicro': dbus.UInt32(6),
        'Locked': False,
    }, signature='sv'))


def _finish(exit_code):
    return f'self.EmitSignal("", "Finished", "uu", [{exit_code}, 0])'


@dbus.service.method(MAIN_IFACE, in_signature='', out_signature='o')
def CreateTransaction(self):
    self.pk_transactions += 1
    path = f'/{self.pk_transactions}_dbusmock'
    search = '\n'.join([
        f'files = {self.pk_files!r}',
        'for name in args[1]:',
        '    if name in files:',
        f'        self.EmitSignal("", "Package", "uss", [{INFO_INSTALLED}, files[name], ""])',
        _finish(EXIT_SUCCESS),
    ])
    if self.pk_refresh_error:
        refresh = '\n'.join([
            f'self.EmitSignal("", "ErrorCode", "us", [{ERROR_NO_NETWORK}, '
            f'{self.pk_refresh_error!r}])',
            _finish(EXIT_FAILED),
        ])
    else:
        refresh = _finish(EXIT_SUCCESS)
    updates = '\n'.join([
        f'for package in {self.pk_updates!r}:',
        f'    self.EmitSignal("", "Package", "uss", [{INFO_NORMAL}, package, ""])',
        _finish(EXIT_SUCCESS),
    ])
    self.AddObject(path, TRANSACTION_IFACE, {}, [
        ('SearchFiles', 'tas', '', search),
        ('RefreshCache', 'b', '', refresh),
        ('GetUpdates', 't', '', updates),
    ])
    return dbus.ObjectPath(path)
