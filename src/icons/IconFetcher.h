// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// Finding and downloading a service's icon on its own web site: the home page's declared
// icons, the apple-touch icon and the favicon, over HTTPS only. Decoding and scaling run on
// worker threads; the requests on the session's (main) thread.

#include "icons/IconSession.h"

#include <QByteArray>
#include <QCoroTask>
#include <QString>
#include <QUrl>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace tallowin {

/// Candidates the home page may add; its further links are not downloaded.
inline constexpr std::size_t kMaxPageIconCandidates = 16;
/// A candidate at least this wide is taken at once.
inline constexpr int kGoodEnoughIconWidth = 120;
/// Icons narrower than this are not kept.
inline constexpr int kMinimumIconWidth = 32;

/// "https://" + host + "/", or an invalid URL when that is none.
[[nodiscard]] QUrl hostBaseURL(const QString& host);

/// The icons `page` declares, best first, read from its first kMaxPageBytes. Relative links
/// are resolved against where the page was found after redirects. Empty when the page
/// cannot be reached; its status does not matter.
QCoro::Task<std::vector<QUrl>> pageIconLinks(std::shared_ptr<IconSession> session, QUrl page);

/// The icon of one host as a 128 x 128 PNG: its home page is read first; then the
/// candidates are its apple-touch-icon.png, the page's icons (best first) and its
/// favicon.ico. The first candidate at least 120 pixels wide wins; else the widest, when
/// it is at least 32 pixels wide. Nothing when no candidate is usable.
QCoro::Task<std::optional<QByteArray>> fetchFromHost(std::shared_ptr<IconSession> session,
                                                     QString host);

/// The icon of a domain: from the domain itself, else from its registrable domain.
QCoro::Task<std::optional<QByteArray>> fetchIcon(std::shared_ptr<IconSession> session,
                                                 std::string domain);

} // namespace tallowin
