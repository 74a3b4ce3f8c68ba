// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// Icon files made by the tests: solid squares, logos on transparency, banners, icon files
// with several frames, and hostile ones.

#include <QBuffer>
#include <QByteArray>
#include <QColor>
#include <QImage>
#include <QImageWriter>
#include <QPainter>
#include <QString>
#include <QtEndian>
#include <ostream>
#include <vector>

// Readable Qt texts in test failures.
inline void PrintTo(const QString& text, std::ostream* out) {
    *out << '"' << text.toStdString() << '"';
}

namespace tallowin::test {

inline QByteArray encoded(const QImage& image, const char* format = "png") {
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, format);
    writer.write(image);
    return bytes;
}

/// A square of one colour, edge to edge: the kind of icon that fills its tile.
inline QImage solidSquare(int side, QColor color) {
    QImage image(side, side, QImage::Format_ARGB32);
    image.fill(color);
    return image;
}

/// A plus sign on a transparent background, 60 % of the side across, its bars a fifth of it
/// thick: a logo whose content does not run along the edges of its box.
inline QImage logo(int width, int height, QColor color) {
    QImage image(width, height, QImage::Format_ARGB32);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.fillRect(QRectF(width * 0.4, height * 0.2, width * 0.2, height * 0.6), color);
    painter.fillRect(QRectF(width * 0.2, height * 0.4, width * 0.6, height * 0.2), color);
    return image;
}

inline QImage logo(int side, QColor color) {
    return logo(side, side, color);
}

/// A Windows icon file whose frames are the given images, each stored as PNG.
inline QByteArray icoFile(const std::vector<QImage>& frames) {
    QByteArray header(6, '\0');
    qToLittleEndian<quint16>(1, header.data() + 2);
    qToLittleEndian<quint16>(static_cast<quint16>(frames.size()), header.data() + 4);
    QByteArray directory;
    QByteArray data;
    const qsizetype firstOffset = 6 + 16 * static_cast<qsizetype>(frames.size());
    for (const QImage& frame : frames) {
        const QByteArray png = encoded(frame);
        QByteArray entry(16, '\0');
        entry[0] = static_cast<char>(frame.width() >= 256 ? 0 : frame.width());
        entry[1] = static_cast<char>(frame.height() >= 256 ? 0 : frame.height());
        qToLittleEndian<quint16>(1, entry.data() + 4);
        qToLittleEndian<quint16>(32, entry.data() + 6);
        qToLittleEndian<quint32>(static_cast<quint32>(png.size()), entry.data() + 8);
        qToLittleEndian<quint32>(static_cast<quint32>(firstOffset + data.size()),
                                 entry.data() + 12);
        directory += entry;
        data += png;
    }
    return header + directory + data;
}

/// CRC-32 as PNG chunks carry it.
inline quint32 pngCrc(const char* data, qsizetype size) {
    quint32 crc = 0xFFFFFFFFu;
    for (qsizetype i = 0; i < size; ++i) {
        crc ^= static_cast<quint8>(data[i]);
        for (int bit = 0; bit < 8; ++bit) {
            crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
        }
    }
    return ~crc;
}

/// A valid PNG whose header claims `width` x `height` pixels, with almost no pixel data.
inline QByteArray pngClaiming(quint32 width, quint32 height) {
    QByteArray png = encoded(solidSquare(4, Qt::red));
    qToBigEndian<quint32>(width, png.data() + 16);
    qToBigEndian<quint32>(height, png.data() + 20);
    qToBigEndian<quint32>(pngCrc(png.constData() + 12, 17), png.data() + 29);
    return png;
}

/// A valid PNG with a text chunk of 48 bytes that declares `length` bytes of data.
inline QByteArray pngWithTextClaiming(quint32 length) {
    QByteArray png = encoded(solidSquare(4, Qt::red));
    const QByteArray body = QByteArray("tEXtComment\0", 12) + QByteArray(40, 'x');
    QByteArray chunk(4, '\0');
    qToBigEndian<quint32>(length, chunk.data());
    chunk += body + QByteArray(4, '\0');
    qToBigEndian<quint32>(pngCrc(body.constData(), body.size()), chunk.data() + chunk.size() - 4);
    png.insert(png.size() - 12, chunk);
    return png;
}

/// The colour in the middle of an encoded image.
inline QColor centreColour(const QByteArray& encodedImage) {
    const QImage image = QImage::fromData(encodedImage);
    return image.isNull() ? QColor() : image.pixelColor(image.width() / 2, image.height() / 2);
}

} // namespace tallowin::test
