// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>
#include <QStringList>

namespace tallowin {

/// The command-line arguments of `tallowin FILE…` in a form that means the same in another
/// process: `otpauth:` links unchanged, `file:` URLs (what launchers pass for `%U`) as
/// local paths, everything else a path made absolute against `workingDirectory`.
[[nodiscard]] QStringList absoluteLaunchArguments(const QStringList& arguments,
                                                  const QString& workingDirectory);

} // namespace tallowin
