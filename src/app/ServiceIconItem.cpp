// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/ServiceIconItem.h"

#include <QPainter>
#include <QPainterPath>
#include <algorithm>

namespace tallowin {

ServiceIconItem::ServiceIconItem(QQuickItem* parent) : QQuickPaintedItem(parent) {
    setAntialiasing(true);
}

void ServiceIconItem::setImage(const QVariant& image) {
    QImage value = image.value<QImage>();
    // Images that share data have the same cacheKey, so handing over the same image again emits
    // nothing and repaints nothing. A variant that holds no QImage gives a null image, which
    // hasImage reports as false through the same signal.
    if (value.cacheKey() == image_.cacheKey()) {
        return;
    }
    image_ = std::move(value);
    emit imageChanged();
    update();
}

void ServiceIconItem::setFullBleed(bool fullBleed) {
    if (fullBleed_ != fullBleed) {
        fullBleed_ = fullBleed;
        emit fullBleedChanged();
        update();
    }
}

QRectF ServiceIconItem::iconRect(double side, bool fullBleed) {
    // For example, a side of 100 that is not full-bleed gives an inset of 14, so the icon is drawn
    // in a 72 by 72 square at (14, 14).
    const double inset = fullBleed ? 0 : side * kInset;
    return QRectF(inset, inset, side - 2 * inset, side - 2 * inset);
}

void ServiceIconItem::paint(QPainter* painter) {
    if (image_.isNull()) {
        return;
    }
    // The tile is the largest square from the top-left corner. For example, a 120 by 80 item gives
    // an 80 tile with corners of radius 19.2.
    const double side = std::min(width(), height());
    const QRectF tile(0, 0, side, side);
    const double radius = side * kCornerRadius;
    QPainterPath shape;
    shape.addRoundedRect(tile, radius, radius);
    painter->setRenderHints(QPainter::Antialiasing | QPainter::SmoothPixmapTransform);
    // The clip trims the image's corners in both modes. The white fill and the faint outline back
    // only an inset icon.
    painter->setClipPath(shape);
    if (!fullBleed_) {
        painter->fillPath(shape, Qt::white);
        painter->setPen(QPen(QColor(0, 0, 0, 40), 1));
        painter->drawPath(shape);
    }
    painter->drawImage(iconRect(side, fullBleed_), image_);
}

} // namespace tallowin
