// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/OpenedFiles.h"

#include <QDir>
#include <QUrl>

namespace tallowin {

void OpenedFiles::setStore(VaultStore* store) {
    store_ = store;
}

void OpenedFiles::open(const QStringList& arguments) {
    for (const QString& argument : arguments) {
        const QUrl url(argument);
        QString path;
        if (url.isLocalFile()) {
            path = url.toLocalFile();
        } else if (url.scheme().isEmpty() || QDir::isAbsolutePath(argument)) {
            path = QDir::current().absoluteFilePath(argument);
        } else {
            continue; // another scheme (otpauth://) is for the add-account screen
        }
        // cleanPath folds "." and "..", e.g. "docs/../codes.txt" in /home/u becomes
        // "/home/u/codes.txt".
        waiting_.emplace_back(QDir::cleanPath(path).toStdString());
    }
    handOver();
}

void OpenedFiles::handOver() {
    if (!store_ || waiting_.empty()) {
        return;
    }
    // std::exchange hands over all waiting paths and leaves waiting_ empty; without a store they
    // stay for a later call.
    store_->addPendingImports(std::exchange(waiting_, {}));
}

} // namespace tallowin
