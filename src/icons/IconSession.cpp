// SPDX-License-Identifier: GPL-3.0-or-later
#include "icons/IconSession.h"

#include <QCoroSignal>
#include <QDeadlineTimer>
#include <QNetworkAccessManager>
#include <QNetworkCookie>
#include <QNetworkCookieJar>
#include <QNetworkProxyFactory>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>
#include <QSslConfiguration>
#include <QTimer>
#include <algorithm>
#include <memory>

namespace tallowin {

namespace {

/// Neither sends nor keeps a cookie.
class NoCookies final : public QNetworkCookieJar {
public:
    using QNetworkCookieJar::QNetworkCookieJar;
    // An empty list means no Cookie header is ever sent.
    QList<QNetworkCookie> cookiesForUrl(const QUrl&) const override { return {}; }
    // Returning false stores none of the cookies a response sets.
    bool setCookiesFromUrl(const QList<QNetworkCookie>&, const QUrl&) override { return false; }
};

/// The proxy the system's settings give for each request (environment, desktop).
class SystemProxies final : public QNetworkProxyFactory {
public:
    QList<QNetworkProxy> queryProxy(const QNetworkProxyQuery& query) override {
        // systemProxyForQuery is QNetworkProxyFactory's static lookup of the platform's settings.
        return systemProxyForQuery(query);
    }
};

// The hop loop allows the first request plus this many redirects, eleven requests at most.
constexpr int kMaxRedirects = 10;
/// What Qt may hold of a body before we read it.
constexpr qint64 kReadBufferBytes = 256 * 1024;

/// Reading one reply: the bytes kept so far and why it ended early, if it did.
struct ReadState {
    QByteArray body;
    bool refused = false;   ///< too large, too slow, or sent off HTTPS
    bool truncated = false; ///< stopped on purpose after the first bytes
};

/// Takes what the reply has, within the bound; stops the reply when the bound is reached.
void drain(QNetworkReply& reply, ReadState& state, qint64 maxBytes, bool keepFirstBytes) {
    // Once refused or truncated, later readyRead signals and the final drain add nothing.
    if (state.refused || state.truncated) {
        return;
    }
    while (reply.bytesAvailable() > 0) {
        const qint64 room = maxBytes - state.body.size();
        // One byte more than the room is read so that overflow shows: maxBytes 100, body 95, 20
        // available gives room 5 and reads 6.
        const QByteArray chunk = reply.read(std::min(reply.bytesAvailable(), room + 1));
        // An empty read ends the loop rather than spinning on a count that gives no data.
        if (chunk.isEmpty()) {
            break;
        }
        // For a page the first room bytes are kept and marked truncated; for a file the whole body
        // is dropped and refused.
        if (chunk.size() > room) {
            if (keepFirstBytes) {
                state.body.append(chunk.first(room));
                state.truncated = true;
            } else {
                state.refused = true;
                state.body.clear();
            }
            reply.abort();
            return;
        }
        state.body.append(chunk);
        // A page that fills exactly maxBytes is stopped at once instead of waiting for more.
        if (keepFirstBytes && state.body.size() == maxBytes) {
            state.truncated = true;
            reply.abort();
            return;
        }
    }
}

bool isRedirect(int status) {
    return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

/// A failure below HTTP (connection, TLS, proxy, timeout, redirects, protocol), as opposed to
/// an HTTP response whose status Qt also reports as an error.
bool isTransportError(QNetworkReply::NetworkError error) {
    // In Qt's numbering 201–299 are content errors (HTTP 4xx) and 401–499 server errors (HTTP
    // 5xx); every other non-zero code, network, proxy or protocol, is a transport failure.
    const int code = static_cast<int>(error);
    return error != QNetworkReply::NoError && !(code >= 201 && code <= 299) &&
           !(code >= 401 && code <= 499);
}

} // namespace

IconSession::IconSession(IconNetworkOptions options, QObject* parent)
    : QObject(parent), options_(std::move(options)), manager_(new QNetworkAccessManager(this)) {
    // The jar is parented to the manager, which deletes it.
    manager_->setCookieJar(new NoCookies(manager_));
    manager_->setCache(nullptr);
    // Replies are deleted by getOnce's owner, not by the manager.
    manager_->setAutoDeleteReplies(false);
    // Qt must not follow redirects itself; get checks each hop.
    manager_->setRedirectPolicy(QNetworkRequest::ManualRedirectPolicy);
    if (options_.proxy) {
        manager_->setProxy(*options_.proxy);
    } else {
        // The manager takes ownership of the factory.
        manager_->setProxyFactory(new SystemProxies);
    }
}

IconSession::~IconSession() = default;

QCoro::Task<IconDownload> IconSession::fetchPage(QUrl url, qint64 maxBytes) {
    QNetworkRequest request(url);
    request.setRawHeader("Accept", "text/html");
    // A negative bound is clamped to zero.
    return get(std::move(request), options_.pageTimeout, std::max<qint64>(maxBytes, 0), true);
}

QCoro::Task<IconDownload> IconSession::fetchFile(QUrl url) {
    // The bound is one less than the limit, so a 2,000,000-byte body overflows and is refused
    // while 1,999,999 bytes pass.
    return get(QNetworkRequest(url), options_.requestTimeout, kMaxIconDownloadBytes - 1, false);
}

QCoro::Task<IconDownload> IconSession::get(QNetworkRequest request,
                                           std::chrono::milliseconds deadline, qint64 maxBytes,
                                           bool keepFirstBytes) {
    // Redirects are followed here rather than by Qt, so that each hop is checked (HTTPS only)
    // and the deadline covers all of them.
    const QDeadlineTimer until(deadline);
    for (int hop = 0; hop <= kMaxRedirects; ++hop) {
        // The scheme is checked on every hop, the first included, and all hops share one deadline.
        if (request.url().scheme() != QLatin1String("https") || until.hasExpired()) {
            co_return IconDownload{};
        }
        IconDownload response = co_await getOnce(request, until, maxBytes, keepFirstBytes);
        if (!response.responded || !isRedirect(response.status)) {
            co_return response;
        }
        // Location is resolved against the hop that answered, so a relative redirect works; an
        // empty or unresolvable one gives no response.
        const QUrl target = response.finalURL.resolved(response.location);
        if (response.location.isEmpty() || !target.isValid()) {
            co_return IconDownload{};
        }
        request.setUrl(target);
    }
    co_return IconDownload{}; // too many redirects
}

QCoro::Task<IconDownload> IconSession::getOnce(QNetworkRequest request, QDeadlineTimer until,
                                               qint64 maxBytes, bool keepFirstBytes) {
    // The request attributes repeat the manager's settings for this one request.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute,
                         QNetworkRequest::ManualRedirectPolicy);
    request.setAttribute(QNetworkRequest::CacheLoadControlAttribute,
                         QNetworkRequest::AlwaysNetwork);
    request.setAttribute(QNetworkRequest::CacheSaveControlAttribute, false);
    request.setAttribute(QNetworkRequest::CookieLoadControlAttribute, QNetworkRequest::Manual);
    request.setAttribute(QNetworkRequest::CookieSaveControlAttribute, QNetworkRequest::Manual);
    if (options_.trustedCertificates) {
        QSslConfiguration tls = QSslConfiguration::defaultConfiguration();
        // The given authorities replace the default list rather than adding to it.
        tls.setCaCertificates(*options_.trustedCertificates);
        request.setSslConfiguration(tls);
    }

    QPointer<QNetworkReply> reply = manager_->get(request);
    // The owner deletes the reply later on every return path. The QPointer notices a reply deleted
    // while waiting, as when the manager goes with the session.
    const std::unique_ptr<QNetworkReply, void (*)(QNetworkReply*)> owner(
        reply.data(), [](QNetworkReply* r) { r->deleteLater(); });
    reply->setReadBufferSize(kReadBufferBytes);
    // The state is shared because the connected lambdas live as long as the reply's connections.
    auto state = std::make_shared<ReadState>();
    QNetworkReply* raw = reply.data();

    QObject::connect(raw, &QNetworkReply::metaDataChanged, raw,
                     [raw, state, maxBytes, keepFirstBytes] {
                         // A file announcing a body over the bound is refused before any byte is
                         // read; pages are truncated instead.
                         const QVariant length = raw->header(QNetworkRequest::ContentLengthHeader);
                         if (!keepFirstBytes && length.isValid() &&
                             length.toLongLong() > maxBytes && !state->refused) {
                             state->refused = true;
                             raw->abort();
                         }
                     });
    QObject::connect(raw, &QNetworkReply::readyRead, raw, [raw, state, maxBytes, keepFirstBytes] {
        drain(*raw, *state, maxBytes, keepFirstBytes);
    });
    // The timer is the reply's child and goes with it.
    QTimer* timer = new QTimer(raw);
    timer->setSingleShot(true);
    QObject::connect(timer, &QTimer::timeout, raw, [raw, state] {
        state->refused = true;
        raw->abort();
    });
    // An expired deadline gives zero, so the timer fires at once.
    timer->start(std::chrono::milliseconds(std::max<qint64>(until.remainingTime(), 0)));

    // A reply already finished would never emit finished again, and waiting on it would never end.
    if (!raw->isFinished()) {
        co_await qCoro(raw, &QNetworkReply::finished);
    }
    if (!reply) {
        co_return IconDownload{}; // the session went away meanwhile
    }
    timer->stop();
    // This final drain picks up bytes that arrived after the last readyRead.
    drain(*raw, *state, maxBytes, keepFirstBytes);

    IconDownload result;
    const QVariant status = raw->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    // No status means no HTTP response. A truncated page was aborted here on purpose, so its
    // cancellation error is not counted as a failure.
    if (state->refused || !status.isValid() ||
        (!state->truncated && isTransportError(raw->error()))) {
        co_return result;
    }
    result.responded = true;
    result.status = status.toInt();
    result.finalURL = raw->url();
    result.location = QUrl::fromEncoded(raw->rawHeader("Location"), QUrl::StrictMode);
    result.body = std::move(state->body);
    co_return result;
}

} // namespace tallowin
