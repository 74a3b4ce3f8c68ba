// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "vault/VaultStore.h"

#include <QObject>
#include <QPointer>
#include <QtQml/qqml.h>

namespace tallowin {

/// The store as QML knows it: created once by the application, never by QML.
struct VaultStoreForeign {
    Q_GADGET
    QML_FOREIGN(tallowin::VaultStore)
    QML_NAMED_ELEMENT(VaultStore)
    QML_UNCREATABLE("The application creates the one vault store.")
};

/// A screen's view-model: it observes the store it is handed and calls its operations.
/// Subclasses connect to the store's signals in storeAttached().
class StoreViewModel : public QObject {
    Q_OBJECT
    Q_PROPERTY(tallowin::VaultStore* store READ store WRITE setStore NOTIFY storeChanged)

public:
    using QObject::QObject;

    [[nodiscard]] VaultStore* store() const { return store_; }
    void setStore(VaultStore* store);

signals:
    void storeChanged();

protected:
    /// Called after every change of the store (also to none); the old store's connections
    /// to this object are gone by then.
    virtual void storeAttached() {}

private:
    QPointer<VaultStore> store_;
};

} // namespace tallowin
