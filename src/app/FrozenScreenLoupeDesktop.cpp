// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/FrozenScreenLoupeDesktop.h"

#include "app/X11LoupeDesktop.h"
#include "capture/LoupeGeometry.h"
#include "capture/QRLoupe.h"

#include <QGuiApplication>
#include <QPointer>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickImageProvider>
#include <QQuickWindow>
#include <QScreen>

namespace tallowin {
namespace {

const QString kProvider = QStringLiteral("tallowinfrozenscreen");

/// The frozen picture for the window's Image.
class FrozenPictureProvider final : public QQuickImageProvider {
public:
    explicit FrozenPictureProvider(QPointer<PortalScreenCapture> capture)
        : QQuickImageProvider(QQuickImageProvider::Image), capture_(std::move(capture)) {}
    // The id and requested size are ignored: every request returns the capture's current frozen
    // image, or a null image once the capture has been destroyed and the QPointer has cleared, and
    // reports that image's real size.
    QImage requestImage(const QString&, QSize* size, const QSize&) override {
        const QImage picture = capture_ ? capture_->frozenImage() : QImage();
        if (size) {
            *size = picture.size();
        }
        return picture;
    }

private:
    // Guarded pointer, because the engine owns the provider and could ask for an image after the
    // capture is gone.
    QPointer<PortalScreenCapture> capture_;
};

class FrozenScreenPanel final : public QObject, public LoupePanel {
public:
    FrozenScreenPanel(QQuickWindow* window, PortalScreenCapture& capture)
        : window_(window), capture_(&capture) {
        // Every state change of the capture re-decides the picture and visibility; with the panel
        // as context object, the connection ends when the panel is destroyed.
        connect(&capture, &PortalScreenCapture::stateChanged, this, [this] { update(); });
    }
    // The window is hidden at once but deleted through the event loop, and only if it still
    // exists.
    ~FrozenScreenPanel() override {
        if (window_) {
            window_->hide();
            window_->deleteLater();
        }
    }

    // Only the origin varies; the size always comes from the loupe's fixed panel dimensions.
    [[nodiscard]] QRectF frame() const override {
        return {origin_, QSizeF(loupe::kPanelWidth, loupe::kPanelHeight)};
    }
    void setOrigin(QPointF origin) override {
        origin_ = origin;
        if (window_) {
            // Handed to the QML as panelOrigin; on the fallback plain window this becomes a
            // dynamic property that nothing reads.
            window_->setProperty("panelOrigin", origin);
        }
    }
    // show() and close() only record the wish; update() decides from the capture state whether the
    // window actually appears.
    void show() override {
        shown_ = true;
        update();
    }
    void close() override {
        shown_ = false;
        update();
    }
    [[nodiscard]] QWindow* window() const override { return window_; }

private:
    /// The window shows the picture once there is one, or the permission message when the
    /// portal refused; while the portal takes the screenshot it stays out of the picture.
    void update() {
        // Nothing to do once the window or the capture has been destroyed.
        if (!window_ || !capture_) {
            return;
        }
        const auto state = capture_->state();
        const bool ready = state == PortalScreenCapture::State::ready;
        window_->setProperty("hasPicture", ready);
        if (ready) {
            window_->setProperty("pictureFrame", capture_->imageFrame());
            window_->setProperty(
                "pictureSource",
                QUrl(QStringLiteral("image://%1/%2").arg(kProvider).arg(++pictures_)));
        }
        // Shown only while wanted and while there is a picture or a refusal to show; e.g. shown_
        // with state ready gives true, shown_ while the portal is still working gives false.
        const bool visible = shown_ && (ready || state == PortalScreenCapture::State::refused);
        // Acting only on a change avoids raising and reactivating the window on every state
        // change.
        if (visible && !window_->isVisible()) {
            window_->showFullScreen();
            window_->raise();
            window_->requestActivate();
        } else if (!visible && window_->isVisible()) {
            window_->hide();
        }
    }

    QPointer<QQuickWindow> window_;
    QPointer<PortalScreenCapture> capture_;
    QPointF origin_;
    bool shown_ = false;
    // Incremented for every ready state to build a distinct picture URL.
    int pictures_ = 0;
};

} // namespace

FrozenScreenLoupeDesktop::FrozenScreenLoupeDesktop(QQmlEngine& engine, QDBusConnection bus)
    : engine_(engine), capture_(std::move(bus)) {
    // The engine takes ownership of the provider; it holds the capture through a QPointer.
    engine.addImageProvider(kProvider, new FrozenPictureProvider(&capture_));
    if (QScreen* screen = QGuiApplication::primaryScreen()) {
        // The viewport is the primary screen's size anchored at (0, 0), matching the full-screen
        // window's own coordinates; without a primary screen it is left unset.
        capture_.setViewport(QRectF(QPointF(0, 0), QSizeF(screen->size())));
    }
}

// Each call loads the QML window afresh, and window_ keeps only the newest one for
// mouseLocation().
std::unique_ptr<LoupePanel> FrozenScreenLoupeDesktop::makePanel(QRLoupe& loupe) {
    QQmlComponent component(&engine_, QUrl(QStringLiteral("qrc:/Tallowin/FrozenScreenWindow.qml")));
    QObject* object = component.createWithInitialProperties(
        {{QStringLiteral("loupe"), QVariant::fromValue(&loupe)}});
    auto* window = qobject_cast<QQuickWindow*>(object);
    if (!window) {
        qWarning("FrozenScreenWindow.qml: %s", qPrintable(component.errorString()));
        // Whatever the component made, possibly a non-window object or nothing, is deleted, and an
        // empty QQuickWindow stands in so a panel is still returned.
        delete object;
        window = new QQuickWindow;
    }
    window->setScreen(QGuiApplication::primaryScreen());
    window_ = window;
    return std::make_unique<FrozenScreenPanel>(window, capture_);
}

// The same rectangle as the capture viewport: primary screen size at (0, 0), or nullopt without a
// primary screen.
std::optional<QRectF> FrozenScreenLoupeDesktop::mainScreenArea() const {
    if (QScreen* screen = QGuiApplication::primaryScreen()) {
        return QRectF(QPointF(0, 0), QSizeF(screen->size()));
    }
    return std::nullopt;
}

// Example: a view point (500, 300) in a window placed at (0, 40) gives (500, 260); with no window
// the point is returned unchanged.
QPointF FrozenScreenLoupeDesktop::mouseLocation(QPointF fromView) const {
    // In the window's own coordinates (where it sits on the screen is not ours to know).
    return window_ ? fromView - QPointF(window_->position()) : fromView;
}

void FrozenScreenLoupeDesktop::activateApplication() {
    activateMainWindows();
}

std::unique_ptr<LoupeDesktop> makeLoupeDesktop(QQmlEngine& engine) {
    const QString platform = QGuiApplication::platformName();
    // Wayland when the Qt platform plugin's name begins with "wayland" (such as "wayland-egl"), or
    // when an X11 client runs in a session whose XDG_SESSION_TYPE is wayland and WAYLAND_DISPLAY
    // is set.
    const bool waylandSession =
        platform.startsWith(QStringLiteral("wayland")) ||
        (qEnvironmentVariable("XDG_SESSION_TYPE") == QStringLiteral("wayland") &&
         qEnvironmentVariableIsSet("WAYLAND_DISPLAY"));
    if (waylandSession) {
        return std::make_unique<FrozenScreenLoupeDesktop>(engine, QDBusConnection::sessionBus());
    }
    return std::make_unique<X11LoupeDesktop>(engine);
}

} // namespace tallowin
