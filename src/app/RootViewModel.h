// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "app/StoreViewModel.h"

namespace tallowin {

/// The window's content and menu commands: which screen the store's phase shows, start-up,
/// "Lock" and "Sync Now".
class RootViewModel : public StoreViewModel {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(Screen screen READ screen NOTIFY screenChanged)

public:
    enum Screen { Loading, Lock, WaitingForICloud, Accounts };
    Q_ENUM(Screen)

    using StoreViewModel::StoreViewModel;

    [[nodiscard]] Screen screen() const;

    /// Starts the store once, when the window is first shown.
    Q_INVOKABLE void start();
    /// "Lock": locks and ends the unlock session.
    Q_INVOKABLE void lock();
    /// "Sync Now".
    Q_INVOKABLE void syncNow();

signals:
    void screenChanged();

protected:
    void storeAttached() override;

private:
    bool started_ = false;
};

} // namespace tallowin
