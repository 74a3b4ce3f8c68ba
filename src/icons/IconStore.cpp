// SPDX-License-Identifier: GPL-3.0-or-later
#include "icons/IconStore.h"

#include "browser/ExtensionHandler.h"
#include "browser/SiteMatching.h"
#include "core/SharedDefaults.h"
#include "icons/IconAnalysis.h"
#include "icons/IconDecoding.h"
#include "icons/IconFetcher.h"

#include <QCoroFuture>
#include <QPointer>
#include <QtConcurrent/QtConcurrentRun>

namespace tallowin {

namespace {

/// A decoded icon and whether it fills its tile.
struct ShownIcon {
    QImage image;
    bool fullBleed = false;
};

ShownIcon shownIcon(QImage image) {
    const std::optional<IconMetrics> metrics = analyzeIcon(image);
    // No metrics means the icon is not full bleed; the threshold itself does not qualify.
    const bool fullBleed = metrics && metrics->edgeFill > kFullBleedEdgeFill;
    return {std::move(image), fullBleed};
}

} // namespace

IconStore::IconStore(IconStoreEnvironment environment, QObject* parent)
    : QObject(parent), env_(std::move(environment)), cache_(env_.sharedDirectory),
      session_(std::make_shared<IconSession>(env_.network)) {}

IconStore::~IconStore() = default;

Date IconStore::now() const {
    // The environment's clock is used when one is given; otherwise the system clock.
    return env_.clock ? env_.clock->now() : systemClock().now();
}

bool IconStore::showsServiceIcons() const {
    // An unset key counts as on.
    return env_.defaults->boolean(kShowServiceIconsKey).value_or(true);
}

void IconStore::remember(const std::string& domain, QImage image, bool fullBleed) {
    if (fullBleed) {
        // fullBleed_ is kept in step with images_ for the same domain.
        fullBleed_.insert(domain);
    } else {
        fullBleed_.erase(domain);
    }
    images_.insert_or_assign(domain, std::move(image));
}

QImage IconStore::image(const Account& account) {
    if (!showsServiceIcons()) {
        return {};
    }
    const std::optional<std::string> domain = serviceDomain(account);
    // Domains the cache folder cannot hold are never shown or fetched.
    if (!domain || !IconCacheFolder::canHold(*domain)) {
        return {};
    }
    // The cache file is read once per domain; after that the image comes from memory.
    if (const auto it = images_.find(*domain); it != images_.end()) {
        return it->second;
    }
    // A missing file or an image that does not decode is not remembered, so the next call tries
    // the file again.
    const std::optional<QByteArray> png = cache_.readIcon(*domain);
    if (!png) {
        return {};
    }
    ShownIcon shown = shownIcon(decodeIcon(*png));
    if (shown.image.isNull()) {
        return {};
    }
    remember(*domain, shown.image, shown.fullBleed);
    return shown.image;
}

bool IconStore::needsFetch(const std::string& domain) const {
    // A domain queued or downloading is never queued a second time.
    if (inFlight_.contains(domain)) {
        return false;
    }
    const Date time = now();
    const std::optional<double> markerAge = IconCacheFolder::age(cache_.markerFile(domain), time);
    const bool recentFailure = markerAge && *markerAge <= kMarkerMaxAge;
    // An icon 40 days old with a 3-day-old marker is not due; with no marker it is. No icon with
    // an 8-day-old marker is due.
    if (const std::optional<double> iconAge = IconCacheFolder::age(cache_.iconFile(domain), time)) {
        // A stale icon is refreshed, unless a refresh failed within the week: a site that
        // stopped giving its icon is not asked on every change of the list.
        return *iconAge > kIconMaxAge && !recentFailure;
    }
    return !recentFailure;
}

void IconStore::prefetch(const std::vector<Account>& accounts) {
    if (!showsServiceIcons()) {
        return;
    }
    // The folder exists before any download writes into it.
    cache_.create();
    // The set gives each domain once, however many accounts share it.
    std::set<std::string, std::less<>> domains;
    for (const Account& account : accounts) {
        if (std::optional<std::string> domain = serviceDomain(account);
            domain && IconCacheFolder::canHold(*domain)) {
            domains.insert(std::move(*domain));
        }
    }
    for (const std::string& domain : domains) {
        if (needsFetch(domain)) {
            inFlight_.insert(domain);
            queue_.push_back(domain);
        }
    }
    // The loops share queue_: a later call adds to the queue and starts loops only for free slots.
    while (running_ < kMaxConcurrentDownloads && !queue_.empty()) {
        ++running_;
        QCoro::Task<> loop = downloadLoop(); // runs on by itself
    }
}

QCoro::Task<> IconStore::downloadLoop() {
    // After each await the QPointer shows whether the store still exists. The copied session
    // outlives the store for a fetch already started.
    const QPointer<IconStore> self(this);
    const std::shared_ptr<IconSession> session = session_;
    while (!queue_.empty()) {
        // Domains are taken from the back, so the last one queued goes first.
        std::string domain = std::move(queue_.back());
        queue_.pop_back();
        std::optional<QByteArray> png = co_await fetchIcon(session, domain);
        if (!self) {
            co_return;
        }
        co_await storeFetched(std::move(domain), std::move(png));
        if (!self) {
            co_return;
        }
    }
    // Early returns leave running_ as it was, since the store is gone by then.
    if (--running_ == 0) {
        emit downloadsFinished();
    }
}

QCoro::Task<> IconStore::storeFetched(std::string domain, std::optional<QByteArray> png) {
    const QPointer<IconStore> self(this);
    // The file work (an fsync) and the decoding run off the main thread.
    QFuture<ShownIcon> storing =
        QtConcurrent::run([cache = cache_, domain, png = std::move(png), time = now()] {
            QImage decoded = png ? decodeIcon(*png) : QImage();
            if (decoded.isNull()) {
                cache.writeMarker(domain, time); // an icon already stored stays
                return ShownIcon{};
            }
            (void)cache.writeIcon(domain, *png, time); // a failed write still shows the icon now
            return shownIcon(std::move(decoded));
        });
    ShownIcon shown = co_await storing;
    if (!self) {
        co_return;
    }
    // The domain leaves inFlight_ even when nothing was found, so needsFetch can judge it again
    // later.
    inFlight_.erase(domain);
    if (shown.image.isNull()) {
        co_return;
    }
    remember(domain, std::move(shown.image), shown.fullBleed);
    emit iconChanged(QString::fromStdString(domain));
}

void IconStore::applyShowServiceIcons(const std::vector<Account>& liveAccounts) {
    if (!showsServiceIcons()) {
        clearCache();
        return;
    }
    // While the setting was off, image() returned null images.
    emit iconsCleared(); // what views showed with the setting off was nothing
    prefetch(liveAccounts);
}

void IconStore::clearCache() {
    images_.clear();
    fullBleed_.clear();
    cache_.removeAll();
    emit iconsCleared();
}

} // namespace tallowin
