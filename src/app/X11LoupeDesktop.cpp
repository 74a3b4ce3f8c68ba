// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/X11LoupeDesktop.h"

#include "capture/LoupeGeometry.h"
#include "capture/QRLoupe.h"

#include <QBitmap>
#include <QCursor>
#include <QGuiApplication>
#include <QMetaProperty>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickWindow>
#include <QScreen>

namespace tallowin {
namespace {

/// The outer corner radius of the lens ring, as LensRing draws it.
constexpr double kRingRadius = 30;

// A LoupePanel around a window made from QML, whose window shape follows both the window's barRect
// property and the loupe's found state.
class X11LoupePanel final : public QObject, public LoupePanel {
    Q_OBJECT
public:
    X11LoupePanel(QQuickWindow* window, QRLoupe& loupe) : window_(window), loupe_(&loupe) {
        // barRect belongs to the QML type, so it is looked up by name; reshape is tied to it only
        // when the property has a notify signal, and the slot is found by its signature.
        const QMetaObject* meta = window->metaObject();
        const QMetaProperty bar = meta->property(meta->indexOfProperty("barRect"));
        if (bar.hasNotifySignal()) {
            const QMetaMethod reshape =
                metaObject()->method(metaObject()->indexOfSlot("reshape()"));
            connect(window, bar.notifySignal(), this, reshape);
        }
        connect(&loupe, &QRLoupe::statusChanged, this, &X11LoupePanel::reshape);
        // Sets the first shape at once, before either signal has fired.
        reshape();
    }
    ~X11LoupePanel() override {
        if (window_) {
            window_->hide();
            window_->deleteLater(); // it may be handling the click that closes it
        }
    }

    // The size comes from the panel constants, not from the window; once the window is gone the
    // frame is an empty rectangle.
    [[nodiscard]] QRectF frame() const override {
        return window_
                   ? QRectF(window_->position(), QSizeF(loupe::kPanelWidth, loupe::kPanelHeight))
                   : QRectF();
    }
    void setOrigin(QPointF origin) override {
        if (window_) {
            window_->setPosition(origin.toPoint());
        }
    }
    void show() override {
        if (window_) {
            window_->show();
            window_->raise();
            window_->requestActivate();
        }
    }
    void close() override {
        if (window_) {
            window_->hide();
        }
    }
    [[nodiscard]] QWindow* window() const override { return window_; }

public slots:
    void reshape() {
        if (!window_) {
            return;
        }
        const QRectF bar = window_->property("barRect").toRectF();
        // The hole stays open while there is no loupe or it has not found anything, so a
        // root-window grab sees what lies beneath; once found, the lens becomes solid.
        window_->setMask(loupeWindowShape(bar, !(loupe_ && loupe_->isFound())));
    }

private:
    QPointer<QQuickWindow> window_;
    QPointer<QRLoupe> loupe_;
};

} // namespace

QRegion loupeWindowShape(const QRectF& bar, bool holeOpen) {
    QPainterPath shape;
    // With odd-even filling, the inner rounded rectangle added later cuts itself out of the outer
    // one, leaving only the ring.
    shape.setFillRule(Qt::OddEvenFill);
    shape.addRoundedRect(
        QRectF(loupe::kLensLeft, loupe::kLensTop, loupe::kLensSide, loupe::kLensSide), kRingRadius,
        kRingRadius);
    if (holeOpen) {
        // The hole's corner radius is the ring's radius less its width, never below zero; a ring
        // width of 6 would give 30 − 6 = 24.
        const double inner = std::max(kRingRadius - loupe::kRingWidth, 0.0);
        shape.addRoundedRect(
            QRectF(loupe::kHoleLeft, loupe::kHoleTop, loupe::kHoleSide, loupe::kHoleSide), inner,
            inner);
    }
    QBitmap bitmap(static_cast<int>(loupe::kPanelWidth), static_cast<int>(loupe::kPanelHeight));
    // In a bitmap mask color0 lies outside the shape and color1 inside, so only what is painted
    // below belongs to the window.
    bitmap.fill(Qt::color0);
    QPainter painter(&bitmap);
    painter.setPen(Qt::NoPen);
    painter.setBrush(Qt::color1);
    painter.drawPath(shape);
    if (!bar.isEmpty()) {
        // Corner radius half the height gives a capsule; an empty bar adds nothing to the shape.
        painter.drawRoundedRect(bar, bar.height() / 2, bar.height() / 2);
    }
    painter.end();
    return QRegion(bitmap);
}

void activateMainWindows() {
    for (QWindow* window : QGuiApplication::topLevelWindows()) {
        // Only visible windows of type Qt::Window are raised; popups, tools and hidden windows are
        // left alone.
        if (window->isVisible() && window->type() == Qt::Window) {
            window->raise();
            window->requestActivate();
        }
    }
}

X11LoupeDesktop::X11LoupeDesktop(QQmlEngine& engine) : engine_(engine) {}

std::unique_ptr<LoupePanel> X11LoupeDesktop::makePanel(QRLoupe& loupe) {
    QQmlComponent component(&engine_, QUrl(QStringLiteral("qrc:/Tallowin/LoupePanel.qml")));
    QObject* object = component.createWithInitialProperties(
        {{QStringLiteral("loupe"), QVariant::fromValue(&loupe)}});
    auto* window = qobject_cast<QQuickWindow*>(object);
    // When the QML does not load or does not give a window, the error is logged and a plain
    // QQuickWindow is used, so a panel is still returned.
    if (!window) {
        qWarning("LoupePanel.qml: %s", qPrintable(component.errorString()));
        delete object;
        window = new QQuickWindow;
    }
    return std::make_unique<X11LoupePanel>(window, loupe);
}

std::optional<QRectF> X11LoupeDesktop::mainScreenArea() const {
    if (QScreen* screen = QGuiApplication::primaryScreen()) {
        // availableGeometry leaves out the space taken by the desktop's panels and docks.
        return QRectF(screen->availableGeometry());
    }
    return std::nullopt;
}

// The view-relative point is ignored: QCursor::pos gives the global position.
QPointF X11LoupeDesktop::mouseLocation(QPointF) const {
    return QCursor::pos(); // the server's answer: the panel moves under the pointer meanwhile
}

} // namespace tallowin

#include "X11LoupeDesktop.moc"
