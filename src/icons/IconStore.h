// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// The service icons of the accounts: found on each service's own web site, normalised to
// 128 x 128 PNG files in the shared directory (which the browser host reads too), and
// kept in memory for the account list. Confined to the main thread; downloads run four at
// a time in the background and never hold the window up. Failures are never shown: a
// domain without a usable icon gets a marker file and is asked again after a week.

#include <QImage>
#include <QObject>
#include <QString>
// moc cannot parse C++20 library headers.
#ifndef Q_MOC_RUN
#include "core/Account.h"
#include "core/Clock.h"
#include "icons/IconCacheFolder.h"
#include "icons/IconSession.h"

#include <QCoroTask>
#include <deque>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>
#endif

namespace tallowin {

class SharedDefaults;

/// What the store needs from outside. `defaults` is required and must outlive the store; no
/// `clock` means the wall clock.
struct IconStoreEnvironment {
    std::filesystem::path sharedDirectory; ///< the cache is its "Icons" folder
    SharedDefaults* defaults = nullptr;
    const Clock* clock = nullptr;
    IconNetworkOptions network;
};

class IconStore final : public QObject {
    Q_OBJECT

public:
    /// Downloads running at once.
    static constexpr int kMaxConcurrentDownloads = 4;
    /// A stored icon is fetched again after 30 days, a domain with a marker after 7.
    static constexpr double kIconMaxAge = 2'592'000;
    static constexpr double kMarkerMaxAge = 604'800;

    explicit IconStore(IconStoreEnvironment environment, QObject* parent = nullptr);
    ~IconStore() override;

    /// The setting: false means no request and no image.
    [[nodiscard]] bool showsServiceIcons() const;

    /// The icon to show for an account, or a null image. Reads the cache when the domain is
    /// not in memory yet; never starts a download. Shown whatever its age.
    [[nodiscard]] QImage image(const Account& account);
    /// Whether the domain's icon fills its tile edge to edge (else it is inset by 0.14 of
    /// the tile on every side).
    [[nodiscard]] bool isFullBleed(const std::string& domain) const {
        return fullBleed_.contains(domain);
    }

    /// Starts background downloads for the accounts' domains that need one: each domain once,
    /// at most four at a time across all calls. Does nothing while the setting is off.
    void prefetch(const std::vector<Account>& accounts);
    /// Forgets every icon: memory and the cache folder. Downloads already running still
    /// store what they find.
    Q_INVOKABLE void clearCache();
    /// For the settings screen, after it wrote "showServiceIcons": turned off, the cache is
    /// cleared; turned on, the rows read their icons again and `liveAccounts` (the store's
    /// accounts) are prefetched.
    void applyShowServiceIcons(const std::vector<Account>& liveAccounts);

    /// Whether a domain is due: not in flight, and its icon older than 30 days (with no marker
    /// of a failed refresh younger than 7 days), or no icon and no marker younger than 7 days.
    [[nodiscard]] bool needsFetch(const std::string& domain) const;
    /// Keeps what a download found (an icon, or a marker when it found nothing) and shows it.
    QCoro::Task<> storeFetched(std::string domain, std::optional<QByteArray> png);

    [[nodiscard]] const std::map<std::string, QImage, std::less<>>& images() const {
        return images_;
    }
    [[nodiscard]] const std::set<std::string, std::less<>>& fullBleed() const { return fullBleed_; }
    [[nodiscard]] const std::set<std::string, std::less<>>& inFlight() const { return inFlight_; }
    [[nodiscard]] const IconCacheFolder& cache() const { return cache_; }
    [[nodiscard]] std::shared_ptr<IconSession> session() const { return session_; }

signals:
    /// `images` changed for this domain (views showing it read it again).
    void iconChanged(const QString& domain);
    /// Every icon was forgotten.
    void iconsCleared();
    /// The last running download was stored.
    void downloadsFinished();

private:
    [[nodiscard]] Date now() const;
    /// Keeps an icon in memory with whether it fills its tile.
    void remember(const std::string& domain, QImage image, bool fullBleed);
    QCoro::Task<> downloadLoop();

    IconStoreEnvironment env_;
    IconCacheFolder cache_;
    std::shared_ptr<IconSession> session_;
    std::map<std::string, QImage, std::less<>> images_;
    std::set<std::string, std::less<>> fullBleed_;
    std::set<std::string, std::less<>> inFlight_;
    std::deque<std::string> queue_; ///< due domains no download has taken yet
    int running_ = 0;               ///< download loops running
};

} // namespace tallowin
