// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/desktop/InstanceMessage.h"

#include <QStringDecoder>
#include <QtEndian>

namespace tallowin {

QByteArray encodeInstanceMessage(const QStringList& arguments) {
    QByteArray body;
    for (const QString& argument : arguments) {
        const QByteArray bytes = argument.toUtf8();
        // An argument holding NUL would split on decoding; one that would push the body past the
        // bound is skipped, yet later shorter ones may still fit.
        if (bytes.contains('\0') ||
            body.size() + bytes.size() + 1 > qsizetype(kMaxInstanceMessageBytes)) {
            continue;
        }
        body += bytes;
        body += '\0';
    }
    // Four zero bytes, then overwritten with the body length in big-endian; a 6-byte body gives
    // the header 00 00 00 06.
    QByteArray message(kInstanceMessageHeaderBytes, '\0');
    qToBigEndian(static_cast<quint32>(body.size()), message.data());
    return message + body;
}

std::uint32_t instanceMessageLength(const QByteArray& header) {
    // Reads the first four bytes, so the header must hold at least that many.
    return qFromBigEndian<quint32>(header.constData());
}

std::optional<QStringList> decodeInstanceMessageBody(const QByteArray& body) {
    QStringList arguments;
    if (body.isEmpty()) {
        return arguments;
    }
    // Every argument is followed by NUL, so a body not ending in NUL is cut short or malformed.
    if (!body.endsWith('\0')) {
        return std::nullopt;
    }
    qsizetype start = 0;
    while (start < body.size()) {
        // The trailing NUL guarantees a match here; "a\0\0" yields "a" and then an empty argument.
        const qsizetype end = body.indexOf('\0', start);
        // A new stateless decoder for each piece, so hasError reports only that piece.
        QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
        QString argument = decoder(QByteArrayView(body).sliced(start, end - start));
        if (decoder.hasError()) {
            return std::nullopt;
        }
        arguments << std::move(argument);
        start = end + 1;
    }
    return arguments;
}

} // namespace tallowin
