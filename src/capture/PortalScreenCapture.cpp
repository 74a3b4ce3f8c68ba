// SPDX-License-Identifier: GPL-3.0-or-later
#include "capture/PortalScreenCapture.h"

#include "capture/BoundedImage.h"
#include "core/FileIO.h"

#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusPendingCall>
#include <QFile>
#include <QFileInfo>
#include <QPainter>
#include <QPointer>
#include <QUrl>
#include <QtConcurrent/QtConcurrentRun>
#include <qcoro/qcorodbuspendingcall.h>
#include <qcoro/qcorofuture.h>
#include <qcoro/qcorosignal.h>
#include <qcoro/qcorotimer.h>

namespace tallowin {
namespace {

// The desktop portal's service and object, its Screenshot interface, and the Request interface
// whose Response signal carries the answer later.
const QString kService = QStringLiteral("org.freedesktop.portal.Desktop");
const QString kObject = QStringLiteral("/org/freedesktop/portal/desktop");
const QString kScreenshot = QStringLiteral("org.freedesktop.portal.Screenshot");
const QString kRequest = QStringLiteral("org.freedesktop.portal.Request");
const QString kResponse = QStringLiteral("Response");

/// A screenshot file larger than this is not read.
constexpr std::size_t kMaxScreenshotBytes = 256u << 20;
/// Several 4K screens side by side fit; a picture claiming more is refused.
constexpr ImageBounds kScreenshotBounds{120'000'000, 512};

/// Reads the portal's file into a picture and deletes the file at once, whatever was in it.
QImage takeFile(const QString& path) {
    Bytes bytes;
    const QFileInfo info(path);
    if (info.isSymLink() || !info.isFile()) {
        return {}; // only the portal's own picture file is read and removed
    }
    const std::error_code error = readFile(path.toStdString(), bytes, kMaxScreenshotBytes);
    // The file is removed before the read error is looked at, so a failed read removes it too.
    QFile::remove(path);
    if (error) {
        return {};
    }
    QByteArray data(reinterpret_cast<const char*>(bytes.data()),
                    static_cast<qsizetype>(bytes.size()));
    // A picture that fails to decode or exceeds the screenshot bounds comes back null, and
    // converting it keeps it null; RGB32 is also the format capture() paints into.
    return readFirstImage(data, kScreenshotBounds).convertToFormat(QImage::Format_RGB32);
}

} // namespace

namespace detail {
void PortalResponse::take(uint code, const QVariantMap& values) {
    // Only the first Response counts; any later one leaves `response` and `results` as they were
    // first received.
    if (answered) {
        return;
    }
    answered = true;
    response = code;
    results = values;
    emit received();
}
} // namespace detail

PortalScreenCapture::PortalScreenCapture(QDBusConnection bus, QObject* parent)
    : QObject(parent), bus_(std::move(bus)) {}

void PortalScreenCapture::setViewport(const QRectF& viewport) {
    viewport_ = viewport;
}

void PortalScreenCapture::setState(State state) {
    // stateChanged fires only on a real change, and shareableContent waits on it while another
    // request is asking.
    if (state_ != state) {
        state_ = state;
        emit stateChanged();
    }
}

QRectF PortalScreenCapture::imageFrame() const {
    if (frozen_.isNull() || viewport_.isEmpty()) {
        return {};
    }
    // The frozen picture is fitted into the viewport with its aspect kept, then centred. Example:
    // 3840 × 2160 in a 1920 × 1200 viewport at the origin gives 1920 × 1080 at (0, 60).
    QSizeF size = QSizeF(frozen_.size()).scaled(viewport_.size(), Qt::KeepAspectRatio);
    return {viewport_.center().x() - size.width() / 2, viewport_.center().y() - size.height() / 2,
            size.width(), size.height()};
}

CaptureDisplay PortalScreenCapture::display() const {
    const QRectF frame = imageFrame();
    // The scale is picture pixels per view unit: 2.0 in the example above. It falls back to 1 when
    // there is no frame.
    return {1, frame, frame.width() > 0 ? frozen_.width() / frame.width() : 1.0};
}

void PortalScreenCapture::openSettings() {
    // Only a refusal is cleared, so the next shareableContent asks the portal again; every other
    // state is left alone.
    if (state_ == State::refused) {
        setState(State::idle);
    }
}

void PortalScreenCapture::reset() {
    // Raising the generation means a screenshot still in flight is discarded when it arrives,
    // instead of replacing the cleared picture.
    ++generation_;
    frozen_ = QImage();
    setState(State::idle);
}

QCoro::Task<std::vector<CaptureDisplay>> PortalScreenCapture::shareableContent() {
    // The object may be destroyed while this is suspended; the guard turns that case into
    // CaptureDenied instead of touching freed members.
    QPointer<PortalScreenCapture> self(this);
    // A second caller waits for the request already asking instead of sending another one. It then
    // acts on whichever state that request ended in.
    while (state_ == State::asking) {
        auto changed = qCoro(this, &PortalScreenCapture::stateChanged);
        co_await changed;
        if (!self) {
            throw CaptureDenied("the screen capture went away");
        }
    }
    // A ready picture is reused, so the portal is asked once until reset().
    if (state_ == State::ready) {
        co_return std::vector<CaptureDisplay>{display()};
    }
    if (state_ == State::refused) {
        throw CaptureDenied("the screenshot was refused");
    }
    // The generation is taken before suspending; a reset() during the request changes it, and that
    // is caught after the await.
    const std::uint64_t generation = generation_;
    setState(State::asking);
    QImage image = co_await takeScreenshot();
    if (!self) {
        throw CaptureDenied("the screen capture went away");
    }
    if (generation != generation_) {
        throw CaptureDenied("the loupe closed"); // reset() meanwhile
    }
    // A null picture stands for refusal, cancellation, timeout and unreadable files alike. The
    // refused state then makes later calls fail at once until openSettings() or reset().
    if (image.isNull()) {
        setState(State::refused);
        throw CaptureDenied("the screenshot was refused");
    }
    frozen_ = std::move(image);
    setState(State::ready);
    co_return std::vector<CaptureDisplay>{display()};
}

QCoro::Task<QImage> PortalScreenCapture::capture(CaptureDisplay display, QRectF source,
                                                 QSize pixels) {
    if (state_ != State::ready || frozen_.isNull()) {
        throw CaptureDenied("no screenshot");
    }
    // Logical source coordinates become picture pixels through the scale. With scale 2, (100, 50,
    // 200 × 200) reads (200, 100, 400 × 400) of the picture.
    const QRectF inPicture(source.left() * display.scale, source.top() * display.scale,
                           source.width() * display.scale, source.height() * display.scale);
    QImage image(pixels, QImage::Format_RGB32);
    // The white fill gives defined pixels wherever the drawn source does not cover the target.
    image.fill(Qt::white);
    QPainter painter(&image);
    painter.drawImage(QRectF(QPointF(0, 0), QSizeF(pixels)), frozen_, inPicture);
    painter.end();
    co_return image;
}

QCoro::Task<QImage> PortalScreenCapture::takeScreenshot() {
    QPointer<PortalScreenCapture> self(this);
    // An optional wait before asking; the object may be gone by the time it ends.
    if (settleDelay_.count() > 0) {
        co_await QCoro::sleepFor(settleDelay_);
        if (!self) {
            co_return QImage();
        }
    }
    // The request object's path is known before the call (the portal's handle_token
    // convention), so the answer cannot slip past between the call and the subscription.
    const QString token = QStringLiteral("tallowin%1").arg(++requests_);
    // This follows the portal's request-path convention: the unique bus name without its leading
    // colon, with dots turned to underscores. For example, ":1.42" with token "tallowin3" gives
    // .../request/1_42/tallowin3.
    const QString sender = bus_.baseService().mid(1).replace(QLatin1Char('.'), QLatin1Char('_'));
    QString requestPath = kObject + QStringLiteral("/request/") + sender + QLatin1Char('/') + token;
    auto answer = std::make_unique<detail::PortalResponse>();
    // Subscribed before the call is sent, so a Response that comes while the call is still pending
    // already reaches `answer`.
    bus_.connect(kService, requestPath, kRequest, kResponse, answer.get(),
                 SLOT(take(uint, QVariantMap)));

    QDBusMessage call = QDBusMessage::createMethodCall(kService, kObject, kScreenshot,
                                                       QStringLiteral("Screenshot"));
    // The parent window is the empty string; the options ask for a modal, non-interactive
    // screenshot and carry the token that fixed the path.
    call << QString()
         << QVariantMap{{QStringLiteral("handle_token"), token},
                        {QStringLiteral("modal"), true},
                        {QStringLiteral("interactive"), false}};
    // Awaitables are kept in variables: GCC 12 destroys some temporaries of a co_await
    // expression twice.
    const QDBusPendingCall pending = bus_.asyncCall(call);
    const QDBusMessage reply = co_await pending;
    if (!self) {
        co_return QImage();
    }
    // An error reply, or one without the request handle, means no answer will come: the
    // subscription is dropped and nothing is returned.
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty()) {
        bus_.disconnect(kService, requestPath, kRequest, kResponse, answer.get(),
                        SLOT(take(uint, QVariantMap)));
        co_return QImage();
    }
    // An older portal may choose another path.
    const QString handle = reply.arguments().constFirst().value<QDBusObjectPath>().path();
    // The subscription moves only while no answer has come; an answer that already arrived on the
    // predicted path stands.
    if (!handle.isEmpty() && handle != requestPath && !answer->answered) {
        bus_.disconnect(kService, requestPath, kRequest, kResponse, answer.get(),
                        SLOT(take(uint, QVariantMap)));
        requestPath = handle;
        bus_.connect(kService, requestPath, kRequest, kResponse, answer.get(),
                     SLOT(take(uint, QVariantMap)));
    }
    // Resumes on Response or after kAnswerTimeout, whichever comes first; after a timeout
    // `answered` is still false.
    if (!answer->answered) {
        constexpr auto timeout =
            std::chrono::duration_cast<std::chrono::milliseconds>(kAnswerTimeout);
        auto received = qCoro(answer.get(), &detail::PortalResponse::received, timeout);
        co_await received;
        if (!self) {
            co_return QImage();
        }
    }
    bus_.disconnect(kService, requestPath, kRequest, kResponse, answer.get(),
                    SLOT(take(uint, QVariantMap)));
    // Response code 0 is the portal's success; any other code, or no answer at all, gives a null
    // picture.
    if (!answer->answered || answer->response != 0) {
        co_return QImage(); // cancelled, refused or no answer
    }
    const QUrl uri(answer->results.value(QStringLiteral("uri")).toString());
    // Only a local file URI is read; any other scheme, or a missing uri, yields nothing.
    if (!uri.isLocalFile()) {
        co_return QImage();
    }
    // Reading and decoding a picture of the whole desktop takes a moment: not here.
    const QString file = uri.toLocalFile();
    // takeFile runs on the thread pool with its own copy of the path, so the file read and the
    // decode stay off this thread.
    QFuture<QImage> reading = QtConcurrent::run([file] { return takeFile(file); });
    QImage image = co_await reading;
    co_return image;
}

} // namespace tallowin
