// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QObject>
#include <QString>
#include <QVariantList>
#include <QtQml/qqml.h>

#ifndef Q_MOC_RUN
#include <filesystem>
#endif

namespace tallowin {

/// "Browser Extensions…": each supported browser found in the home folder, whether it can
/// find the browser helper (its native-messaging manifest is in place), and a way to write the
/// manifest again.
class BrowserExtensionsViewModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QVariantList rows READ rows NOTIFY rowsChanged)
    Q_PROPERTY(bool isEmpty READ isEmpty NOTIFY rowsChanged)
    Q_PROPERTY(bool hostMissing READ hostMissing NOTIFY rowsChanged)
    Q_PROPERTY(QString result READ result NOTIFY rowsChanged)
    Q_PROPERTY(QString title READ title CONSTANT)
    Q_PROPERTY(QString intro READ intro CONSTANT)
    Q_PROPERTY(QString emptyText READ emptyText CONSTANT)
    Q_PROPERTY(QString hostMissingText READ hostMissingText CONSTANT)
    Q_PROPERTY(QString installTitle READ installTitle CONSTANT)

public:
    /// The user's home folder and the helper beside this program.
    explicit BrowserExtensionsViewModel(QObject* parent = nullptr);

    /// Tests: another home folder and helper program.
    void setLocations(std::filesystem::path home, std::filesystem::path hostExecutable);

    /// Maps of `browser`, `state` ("Installed", "Not installed", "Points to another program")
    /// and `installed`.
    [[nodiscard]] QVariantList rows() const { return rows_; }
    [[nodiscard]] bool isEmpty() const { return rows_.isEmpty(); }
    [[nodiscard]] bool hostMissing() const;
    /// What the last "Install Again" did.
    [[nodiscard]] QString result() const { return result_; }

    /// Looks at the browsers' folders again.
    Q_INVOKABLE void refresh();
    /// Writes the manifest of one browser (as `rows` names it) again.
    Q_INVOKABLE void installAgain(const QString& browser);

    [[nodiscard]] static QString title();
    [[nodiscard]] static QString intro();
    [[nodiscard]] static QString emptyText();
    [[nodiscard]] static QString hostMissingText();
    [[nodiscard]] static QString installTitle();

signals:
    void rowsChanged();

private:
    std::filesystem::path home_;
    std::filesystem::path host_;
    QVariantList rows_;
    QString result_;
};

} // namespace tallowin
