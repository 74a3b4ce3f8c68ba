// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// A desktop for the loupe's tests: panels that only keep their frame, a pointer the test
// moves, and a capture service the test chooses (the scripted one by default).

#include "capture/LoupeDesktop.h"
#include "capture/LoupeGeometry.h"
#include "capture/ScriptedScreenCapture.h"

#include <vector>

namespace tallowin::test {

// A desktop for the tests. Every panel it makes reports back through counters, and the capture is
// either the one passed in or the embedded scripted one.
class ScriptedDesktop final : public LoupeDesktop {
public:
    // The frame is the fixed panel size at the last origin set. close() counts closings, while
    // livePanels drops only when a panel is destroyed, so "closed" and "destroyed" are counted
    // separately.
    struct Panel final : LoupePanel {
        explicit Panel(ScriptedDesktop& desktop) : desktop(desktop) {}
        // The panel refers back to its desktop, so the desktop has to outlive every panel it made.
        ~Panel() override { desktop.livePanels--; }
        [[nodiscard]] QRectF frame() const override {
            return {origin, QSizeF(loupe::kPanelWidth, loupe::kPanelHeight)};
        }
        void setOrigin(QPointF at) override { origin = at; }
        void show() override { shown = true; }
        void close() override {
            shown = false;
            desktop.closedPanels++;
        }
        ScriptedDesktop& desktop;
        QPointF origin;
        bool shown = false;
    };

    // A null capture selects the embedded scripted capture, which is the default for the loupe
    // tests.
    explicit ScriptedDesktop(ScreenCapture* capture = nullptr)
        : capture_(capture ? capture : &scripted) {}

    // The caller owns the panel. lastPanel lets a test read the newest panel's frame, and the
    // counts show how many panels were made and how many are still alive.
    std::unique_ptr<LoupePanel> makePanel(QRLoupe&) override {
        auto panel = std::make_unique<Panel>(*this);
        lastPanel = panel.get();
        livePanels++;
        madePanels++;
        return panel;
    }
    [[nodiscard]] std::optional<QRectF> mainScreenArea() const override { return mainArea; }
    [[nodiscard]] QList<QWindow*> applicationWindows() const override { return windows; }
    // The argument is ignored, so the pointer is exactly where the test last put it.
    [[nodiscard]] QPointF mouseLocation(QPointF) const override { return mouse; }
    void activateApplication() override { activations++; }
    [[nodiscard]] ScreenCapture& capture() override { return *capture_; }

    ScriptedScreenCapture scripted;
    // Matches display 1 of the loupe tests, so the panel opens centred at (826, 381).
    std::optional<QRectF> mainArea = QRectF(0, 0, 1920, 1080);
    QList<QWindow*> windows;
    QPointF mouse;
    Panel* lastPanel = nullptr;
    // Counts panels made and not yet destroyed.
    int livePanels = 0;
    int madePanels = 0;
    int closedPanels = 0;
    int activations = 0;

private:
    ScreenCapture* capture_;
};

} // namespace tallowin::test
