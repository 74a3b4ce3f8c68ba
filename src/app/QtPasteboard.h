// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "app/Pasteboard.h"

#include <QObject>
#include <array>

namespace tallowin {

/// QClipboard: needs a QGuiApplication. Changes are counted from its change signal.
class QtPasteboard final : public QObject, public Pasteboard {
    Q_OBJECT

public:
    explicit QtPasteboard(QObject* parent = nullptr);

    void writeConcealed(const QString& text) override;
    [[nodiscard]] bool hasMode(Mode mode) const override;
    [[nodiscard]] std::uint64_t changeCount(Mode mode) const override;
    [[nodiscard]] bool ownsContent(Mode mode) const override;
    void clear(Mode mode) override;

private:
    std::array<std::uint64_t, 2> changes_{};
};

} // namespace tallowin
