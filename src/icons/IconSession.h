// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// The one network session of the icon downloads: a shared QNetworkAccessManager without
// cookies or cache, redirects followed only to HTTPS, the system's proxy settings and trust
// store (or the ones a test gives), a deadline on every request and a bound on every body.

#include <QByteArray>
#include <QDeadlineTimer>
#include <QList>
#include <QNetworkProxy>
#include <QObject>
#include <QSslCertificate>
#include <QUrl>
// moc cannot parse C++20 library headers.
#ifndef Q_MOC_RUN
#include <QCoroTask>
#include <chrono>
#include <optional>
#endif

class QNetworkAccessManager;
class QNetworkRequest;

namespace tallowin {

/// How the session reaches the web. The defaults are the product's.
struct IconNetworkOptions {
    /// The whole of one icon request, from sending it to the body's end.
    std::chrono::milliseconds requestTimeout{8000};
    /// The whole of the home page's request.
    std::chrono::milliseconds pageTimeout{60000};
    /// Nothing: the system's proxy settings (https_proxy and the desktop's).
    std::optional<QNetworkProxy> proxy;
    /// Nothing: the system's trust store. Otherwise the only authorities trusted.
    std::optional<QList<QSslCertificate>> trustedCertificates;
};

/// Icon bodies of this many bytes or more are refused.
inline constexpr qint64 kMaxIconDownloadBytes = 2'000'000;

/// What one request gave.
struct IconDownload {
    bool responded = false; ///< an HTTP response arrived (no transport error, no refusal)
    int status = 0;         ///< its status code
    QUrl finalURL;          ///< after redirects
    QUrl location;          ///< the Location header (a redirect not followed)
    QByteArray body;        ///< the whole body, or the page's first bytes
};

class IconSession : public QObject {
    Q_OBJECT

public:
    explicit IconSession(IconNetworkOptions options = {}, QObject* parent = nullptr);
    ~IconSession() override;

    [[nodiscard]] QNetworkAccessManager& manager() { return *manager_; }
    [[nodiscard]] const IconNetworkOptions& options() const { return options_; }

    /// A home page asked for as "text/html": only its first `maxBytes` are read (the rest is
    /// not downloaded), within the page deadline. Any status counts as a response.
    QCoro::Task<IconDownload> fetchPage(QUrl url, qint64 maxBytes);
    /// An icon file, within the request deadline; a body of kMaxIconDownloadBytes or more is
    /// refused (as soon as it is announced or received) and gives no response.
    QCoro::Task<IconDownload> fetchFile(QUrl url);

private:
    QCoro::Task<IconDownload> get(QNetworkRequest request, std::chrono::milliseconds deadline,
                                  qint64 maxBytes, bool keepFirstBytes);
    /// One request without following redirects.
    QCoro::Task<IconDownload> getOnce(QNetworkRequest request, QDeadlineTimer until,
                                      qint64 maxBytes, bool keepFirstBytes);

    IconNetworkOptions options_;
    QNetworkAccessManager* manager_;
};

} // namespace tallowin
