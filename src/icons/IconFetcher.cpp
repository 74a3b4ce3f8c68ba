// SPDX-License-Identifier: GPL-3.0-or-later
#include "icons/IconFetcher.h"

#include "browser/SiteMatching.h"
#include "icons/IconAnalysis.h"
#include "icons/PageIconLinks.h"

#include <QCoroFuture>
#include <QImage>
#include <QtConcurrent/QtConcurrentRun>
#include <algorithm>

namespace tallowin {

QUrl hostBaseURL(const QString& host) {
    const QUrl base(QStringLiteral("https://") + host + QStringLiteral("/"), QUrl::StrictMode);
    return base.isValid() && !base.host().isEmpty() ? base : QUrl();
}

QCoro::Task<std::vector<QUrl>> pageIconLinks(std::shared_ptr<IconSession> session, QUrl page) {
    const IconDownload download = co_await session->fetchPage(page, kMaxPageBytes);
    if (!download.responded) {
        co_return std::vector<QUrl>{};
    }
    // Relative links are resolved against the address after redirects; when that is invalid, the
    // address asked for is the base instead.
    const QUrl base = download.finalURL.isValid() ? download.finalURL : page;
    // Futures and containers are made in statements of their own: GCC 12 destroys some
    // temporaries of a full-expression that holds a co_await twice.
    QFuture<std::vector<std::string>> scan =
        QtConcurrent::run([body = download.body, base = base.toEncoded().toStdString()] {
            // The lambda owns copies of the body and base, so the scan on the worker thread uses
            // nothing from the coroutine's frame.
            return tallowin::pageIconLinks(
                std::string_view(body.constData(), static_cast<std::size_t>(body.size())), base);
        });
    const std::vector<std::string> links = co_await scan;
    std::vector<QUrl> urls;
    urls.reserve(links.size());
    for (const std::string& link : links) {
        // Links that StrictMode cannot parse are dropped, not turned into candidates.
        QUrl url = QUrl::fromEncoded(QByteArray::fromStdString(link), QUrl::StrictMode);
        if (url.isValid()) {
            urls.push_back(std::move(url));
        }
    }
    co_return urls;
}

QCoro::Task<std::optional<QByteArray>> fetchFromHost(std::shared_ptr<IconSession> session,
                                                     QString host) {
    const QUrl base = hostBaseURL(host);
    if (!base.isValid()) {
        co_return std::nullopt;
    }
    // The page first: its declared icons come between the two fixed names.
    const std::vector<QUrl> declared = co_await pageIconLinks(session, base);
    std::vector<QUrl> candidates;
    candidates.push_back(base.resolved(QUrl(QStringLiteral("apple-touch-icon.png"))));
    std::size_t fromPage = 0;
    for (const QUrl& url : declared) {
        // fromPage counts only the links actually added, so duplicates do not use up the 16
        // places.
        if (fromPage == kMaxPageIconCandidates) {
            break;
        }
        // The same address again would give the same answer.
        if (std::find(candidates.begin(), candidates.end(), url) == candidates.end()) {
            candidates.push_back(url);
            ++fromPage;
        }
    }
    candidates.push_back(base.resolved(QUrl(QStringLiteral("favicon.ico"))));

    QImage chosen;
    QImage best;
    for (const QUrl& candidate : candidates) {
        // A page may declare http links; they are skipped here, and the session would refuse them
        // anyway.
        if (candidate.scheme() != QLatin1String("https")) {
            continue;
        }
        IconDownload download = co_await session->fetchFile(candidate);
        if (!download.responded || download.status != 200) {
            continue;
        }
        QFuture<QImage> decoding =
            QtConcurrent::run([body = std::move(download.body)] { return iconCandidate(body); });
        QImage image = co_await decoding;
        if (image.isNull()) {
            continue;
        }
        // The first candidate 120 or more pixels wide ends the loop, so later candidates are never
        // downloaded.
        if (image.width() >= kGoodEnoughIconWidth) {
            chosen = std::move(image);
            break;
        }
        // The comparison is strict, so of equal widths the earlier candidate stays: widths 64, 96,
        // 96 keep the first 96.
        if (best.isNull() || image.width() > best.width()) {
            best = std::move(image);
        }
    }
    if (chosen.isNull()) {
        chosen = std::move(best);
    }
    // A best candidate only 16 pixels wide, with none wider, gives nothing for this host.
    if (chosen.isNull() || chosen.width() < kMinimumIconWidth) {
        co_return std::nullopt;
    }
    QFuture<std::optional<QByteArray>> encoding =
        QtConcurrent::run([chosen] { return normalizeIcon(chosen); });
    std::optional<QByteArray> png = co_await encoding;
    co_return png;
}

QCoro::Task<std::optional<QByteArray>> fetchIcon(std::shared_ptr<IconSession> session,
                                                 std::string domain) {
    std::vector<std::string> hosts;
    hosts.push_back(domain);
    // The registrable domain is added only when it differs, so the same host is never fetched
    // twice.
    if (std::string registrable = registrableDomain(domain); registrable != domain) {
        hosts.push_back(std::move(registrable));
    }
    for (const std::string& host : hosts) {
        std::optional<QByteArray> png =
            co_await fetchFromHost(session, QString::fromStdString(host));
        if (png) {
            co_return png;
        }
    }
    co_return std::nullopt;
}

} // namespace tallowin
