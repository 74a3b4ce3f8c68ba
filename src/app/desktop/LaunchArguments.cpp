// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/desktop/LaunchArguments.h"

#include <QDir>
#include <QUrl>

namespace tallowin {

QStringList absoluteLaunchArguments(const QStringList& arguments, const QString& workingDirectory) {
    const QDir base(workingDirectory);
    QStringList result;
    result.reserve(arguments.size());
    for (const QString& argument : arguments) {
        // otpauth links are not paths, so they pass through unchanged; the scheme is matched
        // without regard to case.
        if (argument.startsWith(QLatin1String("otpauth:"), Qt::CaseInsensitive)) {
            result << argument;
        } else if (argument.startsWith(QLatin1String("file:"), Qt::CaseInsensitive)) {
            const QUrl url(argument);
            // A file URL that is not local gives an empty path and is passed on as it is.
            const QString path = url.isLocalFile() ? url.toLocalFile() : QString();
            result << (path.isEmpty() ? argument : QDir::cleanPath(base.absoluteFilePath(path)));
        } else if (!argument.isEmpty()) {
            result << QDir::cleanPath(base.absoluteFilePath(argument));
        }
    }
    return result;
}

} // namespace tallowin
