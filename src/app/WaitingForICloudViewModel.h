// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "app/StoreViewModel.h"

namespace tallowin {

/// The screen shown while the sync folder has not answered on a first start.
class WaitingForICloudViewModel : public StoreViewModel {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QString title READ title CONSTANT)
    Q_PROPERTY(QString message READ message CONSTANT)
    Q_PROPERTY(QString continueTitle READ continueTitle CONSTANT)
    Q_PROPERTY(QString continueNote READ continueNote CONSTANT)

public:
    using StoreViewModel::StoreViewModel;

    [[nodiscard]] static QString title();
    [[nodiscard]] static QString message();
    [[nodiscard]] static QString continueTitle();
    [[nodiscard]] static QString continueNote();

    /// "Use this device only for now".
    Q_INVOKABLE void continueOnThisDevice();
};

} // namespace tallowin
