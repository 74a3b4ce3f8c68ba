// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QImage>
#include <QQuickPaintedItem>
#include <QVariant>
#include <QtQml/qqml.h>

namespace tallowin {

/// A service icon on its tile: edge to edge when it is full-bleed, otherwise inset by 0.14 of
/// the tile on every side on a light tile. Rounded like the monogram.
class ServiceIconItem : public QQuickPaintedItem {
    Q_OBJECT
    QML_NAMED_ELEMENT(ServiceIcon)
    /// The icon (a QImage as the account list gives it; anything else shows nothing).
    Q_PROPERTY(QVariant image READ image WRITE setImage NOTIFY imageChanged)
    Q_PROPERTY(bool hasImage READ hasImage NOTIFY imageChanged)
    Q_PROPERTY(bool fullBleed READ fullBleed WRITE setFullBleed NOTIFY fullBleedChanged)

public:
    /// The margin of an icon that is not full-bleed, as a share of the tile's side.
    static constexpr double kInset = 0.14;
    /// The corner radius, as a share of the tile's side (the monogram's).
    static constexpr double kCornerRadius = 0.24;

    explicit ServiceIconItem(QQuickItem* parent = nullptr);

    [[nodiscard]] QVariant image() const { return QVariant::fromValue(image_); }
    void setImage(const QVariant& image);
    [[nodiscard]] bool hasImage() const { return !image_.isNull(); }
    [[nodiscard]] bool fullBleed() const { return fullBleed_; }
    void setFullBleed(bool fullBleed);

    /// Where the icon is drawn within a tile of `side`.
    [[nodiscard]] static QRectF iconRect(double side, bool fullBleed);

    void paint(QPainter* painter) override;

signals:
    void imageChanged();
    void fullBleedChanged();

private:
    QImage image_;
    bool fullBleed_ = false;
};

} // namespace tallowin
