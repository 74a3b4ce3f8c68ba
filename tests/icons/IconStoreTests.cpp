// SPDX-License-Identifier: GPL-3.0-or-later
// The icon store against web sites played by a local HTTPS server (its certificate from a
// test authority only these tests trust), reached through a CONNECT proxy on 127.0.0.1 set on
// the store's network manager: the real session, TLS checks and redirects, no name lookups.
#include "ConnectProxy.h"
#include "LocalHttpsServer.h"
#include "TempDirectory.h"
#include "TestImages.h"
#include "core/SharedDefaults.h"
#include "icons/IconAnalysis.h"
#include "icons/IconFetcher.h"
#include "icons/IconStore.h"
#include "vault/EventLoop.h"

#include <QSignalSpy>
#include <gtest/gtest.h>

namespace tallowin {
namespace {

using namespace std::chrono_literals;
using test::encoded;
using test::LocalHttpsServer;
using test::logo;
using test::processEventsUntil;
using test::Response;
using test::solidSquare;

// Tests IconStore end to end. Each fixture test has a temporary root for the shared folder and the
// settings file, a FixedClock it advances by whole days, a local HTTPS server that answers
// per-host routes and logs requests, and a ConnectProxy that tunnels every host to that server.
// newStore builds a store with the proxy and the test authority unless given other options, and
// each further store stands for a restart on the same disk and settings. prefetch waits on the
// event loop until inFlight is empty; TearDown waits that way for every store, so no download runs
// on into the destruction of the server. kDay is the number of seconds in a day.
constexpr double kDay = 86'400;
/// 2026-03-05T14:15:03Z
constexpr Date kStart = Date::fromUnix(1772720103);
const QString kSite = QStringLiteral("site.example");
const QString kOther = QStringLiteral("other.example");

// An empty website leaves websites empty, so the store has only the issuer to find a domain from,
// or none.
Account accountFor(std::string website, std::string issuer = "Example") {
    Account account;
    account.issuer = std::move(issuer);
    account.label = "me@example.com";
    if (!website.empty()) {
        account.websites.push_back(std::move(website));
    }
    return account;
}

QByteArray pngOf(int side, QColor color) {
    return encoded(solidSquare(side, color));
}

class IconStoreTest : public testing::Test {
protected:
    // Every host name the tests route is in the certificate set, made once for the suite and
    // shared by each test's server.
    static void SetUpTestSuite() {
        certificates_ = new test::TestCertificates(test::makeTestCertificates(
            {kSite, kOther, QStringLiteral("login.other.example"),
             QStringLiteral("www.site.example"), QStringLiteral("a.example"),
             QStringLiteral("b.example"), QStringLiteral("c.example"), QStringLiteral("d.example"),
             QStringLiteral("e.example"), QStringLiteral("f.example")}));
    }
    static void TearDownTestSuite() {
        delete certificates_;
        certificates_ = nullptr;
    }

    void TearDown() override {
        // Every store, not just the last, must finish its downloads before the stores, then the
        // proxy and the server, are destroyed.
        for (auto& store : stores_) {
            EXPECT_TRUE(processEventsUntil([&] { return store->inFlight().empty(); }));
        }
        stores_.clear();
    }

    IconNetworkOptions network() const {
        IconNetworkOptions options;
        options.proxy =
            QNetworkProxy(QNetworkProxy::HttpProxy, QStringLiteral("127.0.0.1"), proxy_.port());
        // Only the test authority is trusted, so the server's certificates validate.
        options.trustedCertificates = QList<QSslCertificate>{certificates_->authority};
        return options;
    }

    /// A store as the application makes one (a new one is the application started again).
    IconStore& newStore(std::optional<IconNetworkOptions> options = std::nullopt) {
        IconStoreEnvironment environment;
        environment.sharedDirectory = root_.path() / "shared";
        environment.defaults = &defaults_;
        environment.clock = &clock_;
        environment.network = options ? *options : network();
        stores_.push_back(std::make_unique<IconStore>(std::move(environment)));
        return *stores_.back();
    }
    // The first call creates a store; later calls return the newest, which is the one that stands
    // for the current run.
    IconStore& store() { return stores_.empty() ? newStore() : *stores_.back(); }

    /// Starts the downloads and waits until all of them are stored.
    void prefetch(const std::vector<Account>& accounts) {
        store().prefetch(accounts);
        ASSERT_TRUE(processEventsUntil([&] { return store().inFlight().empty(); }));
    }

    std::filesystem::path iconFile(const std::string& name) const {
        return root_.path() / "shared" / "Icons" / (name + ".png");
    }
    std::filesystem::path markerFile(const std::string& name) const {
        return root_.path() / "shared" / "Icons" / (name + ".none");
    }
    QByteArray storedIcon(const std::string& name) const {
        // A missing icon reads as an empty array.
        return store().cache().readIcon(name).value_or(QByteArray());
    }
    // The const overload dereferences back() unchecked, so it is valid only after a store exists.
    IconStore& store() const { return *stores_.back(); }

    static inline test::TestCertificates* certificates_ = nullptr;
    testsupport::TempDirectory root_;
    // The settings file lies beside the shared folder, not inside it, so clearing icons never
    // touches it.
    SharedDefaults defaults_{root_.path() / "settings.json"};
    FixedClock clock_{kStart};
    LocalHttpsServer server_{*certificates_};
    // Declared after server_, so the server's port is known when the proxy is built; stores_ comes
    // last and is destroyed first.
    test::ConnectProxy proxy_{server_.port()};
    std::vector<std::unique_ptr<IconStore>> stores_;
};

TEST_F(IconStoreTest, TheAppleTouchIconIsTakenAfterThePageAndNothingElseIsAsked) {
    // The page links a 192-pixel and a 32-pixel icon, but the fixed apple-touch-icon.png path
    // answers first, so neither link is fetched.
    Response page = Response::page(R"(<link rel="icon" sizes="192x192" href="/192.png">)"
                                   R"(<link rel="icon" href="/favicon-32.png">)");
    // The page sets a cookie; the check on requestsWithCookies below shows that no later request
    // sends it back.
    page.headers = "Set-Cookie: visit=1; Path=/\r\n";
    server_.serve(kSite, "/", page);
    server_.serve(kSite, "/apple-touch-icon.png", Response::file(pngOf(180, Qt::red)));
    server_.serve(kSite, "/192.png", Response::file(pngOf(192, Qt::blue)));
    server_.serve(kSite, "/favicon.ico",
                  Response::file(test::icoFile({solidSquare(48, Qt::blue)})));

    // Two accounts of one service, and a second prefetch while the first runs: one download.
    const std::vector<Account> accounts{accountFor("site.example"), accountFor("", "Site.Example")};
    // The second account has no website; its issuer "Site.Example" yields the same domain, so a
    // single download is in flight.
    store().prefetch(accounts);
    EXPECT_EQ(store().inFlight(), (std::set<std::string, std::less<>>{"site.example"}));
    // This second prefetch joins the running download instead of starting another.
    prefetch(accounts);

    EXPECT_EQ(server_.requests(),
              (QStringList{"site.example/", "site.example/apple-touch-icon.png"}));
    EXPECT_EQ(server_.requestsWithCookies(), 0);
    // Stored where the browser host looks for it: Icons/<domain>.png, 128 x 128.
    const QImage stored = QImage::fromData(storedIcon("site.example"), "png");
    EXPECT_EQ(stored.size(), QSize(128, 128));
    EXPECT_EQ(stored.pixelColor(64, 64), QColor(Qt::red));
    EXPECT_TRUE(std::filesystem::exists(iconFile("site.example")));
    EXPECT_FALSE(std::filesystem::exists(markerFile("site.example")));
    EXPECT_FALSE(store().image(accounts[0]).isNull());
    // A solid red square fills its box, so it is full bleed.
    EXPECT_TRUE(store().isFullBleed("site.example"));

    // Nothing is due within 30 days.
    server_.clearLog();
    // 29 days is within the 30-day refresh period.
    clock_.advance(29 * kDay);
    prefetch(accounts);
    EXPECT_TRUE(server_.requests().isEmpty());
}

TEST_F(IconStoreTest, AWebsiteWithAPathIsFetchedThereAndStoredWithoutSlashes) {
    server_.serve(kSite, "/team/apple-touch-icon.png", Response::file(pngOf(180, Qt::red)));
    prefetch({accountFor("site.example/team")});
    EXPECT_EQ(server_.requests(),
              (QStringList{"site.example/team/", "site.example/team/apple-touch-icon.png"}));
    // The path's slash becomes an underscore in the file name.
    EXPECT_TRUE(std::filesystem::exists(iconFile("site.example_team")));
}

TEST_F(IconStoreTest, WithTheSettingOffNothingIsAskedNorShown) {
    server_.serve(kSite, "/apple-touch-icon.png", Response::file(pngOf(180, Qt::red)));
    const Account account = accountFor("site.example");
    prefetch({account});
    ASSERT_TRUE(std::filesystem::exists(iconFile("site.example")));

    ASSERT_FALSE(defaults_.setBoolean("showServiceIcons", false));
    proxy_.clearLog();
    // 40 days is past the refresh period, so the icon would be due if the setting were on.
    clock_.advance(40 * kDay); // due, were the setting on
    IconStore& restarted = newStore();
    EXPECT_TRUE(restarted.image(account).isNull());
    restarted.prefetch({account});
    EXPECT_TRUE(restarted.inFlight().empty());
    // The older store also checks the setting on each image call, so an icon already in memory is
    // hidden too.
    EXPECT_TRUE(store().image(account).isNull()); // the icon in memory is not shown either
    // One pass of the event loop lets any request that was started reach the proxy before its log
    // is read.
    QCoreApplication::processEvents();
    EXPECT_TRUE(proxy_.tunnels().isEmpty());

    // A value that is not a Boolean counts as on.
    ASSERT_FALSE(defaults_.set("showServiceIcons", "no"));
    EXPECT_FALSE(restarted.image(account).isNull());
}

TEST_F(IconStoreTest, TheSettingsScreenTurnsIconsOffAndOnAgain) {
    server_.serve(kSite, "/apple-touch-icon.png", Response::file(pngOf(180, Qt::red)));
    const Account account = accountFor("site.example");
    prefetch({account});
    QSignalSpy cleared(&store(), &IconStore::iconsCleared);

    ASSERT_FALSE(defaults_.setBoolean("showServiceIcons", false));
    // Turning the setting off emits iconsCleared, empties the images in memory and deletes the
    // Icons folder.
    store().applyShowServiceIcons({account});
    EXPECT_EQ(cleared.size(), 1);
    EXPECT_TRUE(store().images().empty());
    EXPECT_FALSE(std::filesystem::exists(root_.path() / "shared" / "Icons"));

    server_.clearLog();
    ASSERT_FALSE(defaults_.setBoolean("showServiceIcons", true));
    // Turning it back on emits iconsCleared again and downloads afresh: the page and
    // apple-touch-icon.png, two requests.
    store().applyShowServiceIcons({account});
    EXPECT_EQ(cleared.size(), 2); // rows read their icons again
    ASSERT_TRUE(processEventsUntil([&] { return store().inFlight().empty(); }));
    EXPECT_EQ(server_.requests().size(), 2);
    EXPECT_FALSE(store().image(account).isNull());
}

TEST_F(IconStoreTest, AccountsWithoutADomainCauseNoRequest) {
    // Neither account has a website, and neither issuer is expected to yield a domain, so the
    // store starts nothing.
    Account bank = accountFor("", "Bank of Nowhere");
    Account plain = accountFor("", "");
    plain.label = "just a name";
    store().prefetch({bank, plain});
    EXPECT_TRUE(store().inFlight().empty());
    EXPECT_TRUE(store().image(bank).isNull());
    QCoreApplication::processEvents();
    EXPECT_TRUE(proxy_.tunnels().isEmpty());
}

TEST_F(IconStoreTest, ASmallFaviconLeavesAMarkerAskedAgainAfterAWeek) {
    // A 16-pixel favicon is under the 32-pixel minimum, so the store writes a .none marker and no
    // icon.
    server_.serve(kSite, "/favicon.ico", Response::file(test::icoFile({solidSquare(16, Qt::red)})));
    const Account account = accountFor("site.example");
    prefetch({account});
    EXPECT_EQ(server_.requests(), (QStringList{"site.example/", "site.example/apple-touch-icon.png",
                                               "site.example/favicon.ico"}));
    EXPECT_TRUE(std::filesystem::exists(markerFile("site.example")));
    EXPECT_FALSE(std::filesystem::exists(iconFile("site.example")));
    EXPECT_TRUE(store().image(account).isNull());

    server_.clearLog();
    // Six days on, the marker still holds, so nothing is asked.
    clock_.advance(6 * kDay);
    prefetch({account});
    EXPECT_TRUE(server_.requests().isEmpty());

    // Eight days after the marker, the site is asked again, the same three requests as before.
    clock_.advance(2 * kDay);
    prefetch({account});
    EXPECT_EQ(server_.requests().size(), 3);
}

/// One site and what should come of it.
struct ChoiceCase {
    const char* name;
    std::vector<std::pair<QString, Response>> routes; ///< "host/path" and its answer
    QStringList expectedRequests;
    QColor expectedColour; ///< the stored icon's centre; invalid: no icon
};

void PrintTo(const ChoiceCase& c, std::ostream* out) {
    *out << c.name;
}

// Inherits the fixture and the parameter, so each case gets a fresh server, proxy and store.
class IconChoiceTest : public IconStoreTest, public testing::WithParamInterface<ChoiceCase> {};

TEST_P(IconChoiceTest, PicksTheRightCandidate) {
    for (const auto& [address, response] : GetParam().routes) {
        // Splits "host/path" at the first slash; the path keeps its slash.
        const qsizetype slash = address.indexOf(QLatin1Char('/'));
        server_.serve(address.left(slash), address.mid(slash), response);
    }
    prefetch({accountFor("site.example")});
    // The tunnels are printed on failure to show which hosts were asked for.
    EXPECT_EQ(server_.requests(), GetParam().expectedRequests)
        << proxy_.tunnels().join(" ").toStdString();
    // No case may lead to a plain http request reaching the proxy.
    EXPECT_TRUE(proxy_.plainRequests().isEmpty())
        << proxy_.plainRequests().join(", ").toStdString();
    if (GetParam().expectedColour.isValid()) {
        EXPECT_EQ(test::centreColour(storedIcon("site.example")), GetParam().expectedColour);
        EXPECT_FALSE(std::filesystem::exists(markerFile("site.example")));
    } else {
        EXPECT_FALSE(std::filesystem::exists(iconFile("site.example")));
        EXPECT_TRUE(std::filesystem::exists(markerFile("site.example")));
    }
}

// What is asked when the page offers nothing usable: the page, the fixed apple-touch path and
// favicon.ico.
const QStringList kFixedNames{"site.example/", "site.example/apple-touch-icon.png",
                              "site.example/favicon.ico"};
// The favicon's widest frame is the blue 48-pixel one, and that frame is the one decoding returns.
const QByteArray kBlueFavicon =
    test::icoFile({solidSquare(16, Qt::green), solidSquare(48, Qt::blue)});

// The cases check that a banner is refused; that a 96-pixel page icon beats the 48-pixel favicon,
// which is still fetched; that a mask-icon isn't a candidate; that an apple-touch link without
// sizes outranks a 32-pixel icon, so the 32-pixel file and the favicon are never fetched; that
// http links and redirects to http are never followed while https redirects are; that page links
// resolve against the page's final address; that an error status is skipped; and that 31 pixels is
// refused while 32 is kept.
INSTANTIATE_TEST_SUITE_P(
    Sites, IconChoiceTest,
    testing::Values(
        ChoiceCase{"aBannerIsRefused",
                   {{"site.example/apple-touch-icon.png",
                     Response::file(encoded(solidSquare(64, Qt::red).scaled(64, 32)))}},
                   kFixedNames,
                   {}},
        ChoiceCase{
            "theWiderPageIconBeatsTheFavicon",
            {{"site.example/", Response::page(R"(<link rel="icon" sizes="96x96" href="/96.png">)")},
             {"site.example/96.png", Response::file(pngOf(96, Qt::red))},
             {"site.example/favicon.ico", Response::file(kBlueFavicon)}},
            {"site.example/", "site.example/apple-touch-icon.png", "site.example/96.png",
             "site.example/favicon.ico"},
            QColor(Qt::red)},
        ChoiceCase{"aMaskIconIsIgnored",
                   {{"site.example/",
                     Response::page(R"(<link rel="mask-icon" sizes="180x180" href="/mask.png">)")},
                    {"site.example/mask.png", Response::file(pngOf(180, Qt::red))},
                    {"site.example/favicon.ico", Response::file(kBlueFavicon)}},
                   kFixedNames,
                   QColor(Qt::blue)},
        ChoiceCase{
            "anAppleTouchLinkWithoutSizesRanksAbove32",
            {{"site.example/", Response::page(R"(<link rel="icon" sizes="32x32" href="/32.png">)"
                                              R"(<link rel="apple-touch-icon" href="/t.png">)")},
             {"site.example/32.png", Response::file(pngOf(32, Qt::blue))},
             {"site.example/t.png", Response::file(pngOf(180, Qt::red))}},
            {"site.example/", "site.example/apple-touch-icon.png", "site.example/t.png"},
            QColor(Qt::red)},
        ChoiceCase{"anHttpLinkIsNeverFetched",
                   {{"site.example/", Response::page(R"(<link rel="icon" sizes="192x192" )"
                                                     R"(href="http://site.example/big.png">)")},
                    {"site.example/big.png", Response::file(pngOf(192, Qt::red))},
                    {"site.example/favicon.ico", Response::file(kBlueFavicon)}},
                   kFixedNames,
                   QColor(Qt::blue)},
        ChoiceCase{"aRedirectToHttpIsNotFollowed",
                   {{"site.example/apple-touch-icon.png",
                     Response::redirect("http://site.example/plain.png")},
                    {"site.example/plain.png", Response::file(pngOf(180, Qt::red))},
                    {"site.example/favicon.ico", Response::file(kBlueFavicon)}},
                   kFixedNames,
                   QColor(Qt::blue)},
        ChoiceCase{
            "aRedirectToHttpsIsFollowed",
            {{"site.example/apple-touch-icon.png",
              Response::redirect("https://other.example/touch.png")},
             {"other.example/touch.png", Response::file(pngOf(180, Qt::red))}},
            {"site.example/", "site.example/apple-touch-icon.png", "other.example/touch.png"},
            QColor(Qt::red)},
        ChoiceCase{"pageLinksResolveAgainstWhereThePageWasFound",
                   {{"site.example/", Response::redirect("https://www.site.example/")},
                    {"www.site.example/",
                     Response::page(R"(<link rel="icon" sizes="64x64" href="img/64.png">)")},
                    {"www.site.example/img/64.png", Response::file(pngOf(64, Qt::red))}},
                   {"site.example/", "www.site.example/", "site.example/apple-touch-icon.png",
                    "www.site.example/img/64.png", "site.example/favicon.ico"},
                   QColor(Qt::red)},
        ChoiceCase{"anImageWithAnErrorStatusIsSkipped",
                   {{"site.example/apple-touch-icon.png",
                     [] {
                         Response response = Response::file(pngOf(180, Qt::red));
                         // The body is a valid PNG, so only the status makes the store skip it.
                         response.status = 404;
                         return response;
                     }()}},
                   kFixedNames,
                   {}},
        ChoiceCase{"iconsUnder32PixelsAreNotKept",
                   {{"site.example/favicon.ico",
                     Response::file(test::icoFile({solidSquare(31, Qt::red)}))}},
                   kFixedNames,
                   {}},
        ChoiceCase{"an32PixelIconIsKept",
                   {{"site.example/favicon.ico",
                     Response::file(test::icoFile({solidSquare(32, Qt::red)}))}},
                   kFixedNames,
                   QColor(Qt::red)}),
    [](const testing::TestParamInfo<ChoiceCase>& info) { return info.param.name; });

TEST_F(IconStoreTest, AHostWithoutAnIconFallsBackToItsRegistrableDomain) {
    // Only other.example serves an icon; login.other.example answers none of the three fixed
    // requests.
    server_.serve(kOther, "/apple-touch-icon.png", Response::file(pngOf(180, Qt::red)));
    prefetch({accountFor("login.other.example")});
    // The host's three requests come first, then the registrable domain's page and apple-touch
    // icon; the result is stored under the host's own name.
    EXPECT_EQ(server_.requests(),
              (QStringList{"login.other.example/", "login.other.example/apple-touch-icon.png",
                           "login.other.example/favicon.ico", "other.example/",
                           "other.example/apple-touch-icon.png"}));
    EXPECT_TRUE(std::filesystem::exists(iconFile("login.other.example")));
}

TEST_F(IconStoreTest, FullBleedFollowsTheStoredIcon) {
    server_.serve(kSite, "/apple-touch-icon.png", Response::file(pngOf(180, QColor(30, 120, 200))));
    const Account account = accountFor("site.example");
    prefetch({account});
    EXPECT_TRUE(store().isFullBleed("site.example"));
    // A new store reads the icon from disk and finds it full bleed as well.
    EXPECT_TRUE(newStore().image(account).width() == 128 && store().isFullBleed("site.example"));

    // Thirty-one days on the site has a logo on transparency instead.
    server_.serve(kSite, "/apple-touch-icon.png", Response::file(encoded(logo(180, Qt::black))));
    // 31 days makes the icon due, and the new logo on transparency is not full bleed.
    clock_.advance(31 * kDay);
    QSignalSpy changed(&store(), &IconStore::iconChanged);
    prefetch({account});
    ASSERT_EQ(changed.size(), 1);
    // iconChanged fires once and carries the domain.
    EXPECT_EQ(changed.front().front().toString(), kSite);
    EXPECT_FALSE(store().isFullBleed("site.example"));
    EXPECT_EQ(test::centreColour(storedIcon("site.example")), QColor(Qt::black));
}

TEST_F(IconStoreTest, AStaleIconIsShownAndKeptWhenItsRefreshFails) {
    server_.serve(kSite, "/apple-touch-icon.png", Response::file(pngOf(180, Qt::red)));
    const Account account = accountFor("site.example");
    prefetch({account});
    const QByteArray before = storedIcon("site.example");

    // The server now has no routes for the site, so every request fails.
    server_.forget(kSite);
    server_.clearLog();
    clock_.advance(31 * kDay);
    IconStore& restarted = newStore();
    // A stale icon on disk is shown whatever its age.
    EXPECT_FALSE(restarted.image(account).isNull()); // shown whatever its age
    prefetch({account});
    EXPECT_EQ(server_.requests(), kFixedNames);
    EXPECT_EQ(storedIcon("site.example"), before);
    // The failure leaves a marker next to the kept stale icon.
    EXPECT_TRUE(std::filesystem::exists(markerFile("site.example")));
    EXPECT_FALSE(restarted.image(account).isNull());

    // The failed refresh is remembered for a week like any failure, not retried at every
    // change of the list; then the site is asked again, and an icon it gives replaces both.
    server_.clearLog();
    // A day after the failure the marker is still in force.
    clock_.advance(1 * kDay);
    prefetch({account});
    EXPECT_TRUE(server_.requests().isEmpty());
    server_.serve(kSite, "/apple-touch-icon.png", Response::file(pngOf(180, Qt::blue)));
    // Eight days after the failure the site is asked again: the page and the apple-touch icon, two
    // requests; the new icon replaces the old one and removes the marker.
    clock_.advance(7 * kDay);
    prefetch({account});
    EXPECT_EQ(server_.requests().size(), 2);
    EXPECT_EQ(test::centreColour(storedIcon("site.example")), QColor(Qt::blue));
    EXPECT_FALSE(std::filesystem::exists(markerFile("site.example")));
}

TEST_F(IconStoreTest, ACacheFolderRemovedByHandIsMadeAgain) {
    server_.serve(kSite, "/apple-touch-icon.png", Response::file(pngOf(180, Qt::red)));
    server_.serve(kOther, "/apple-touch-icon.png", Response::file(pngOf(180, Qt::blue)));
    const Account site = accountFor("site.example");
    prefetch({site});
    // Removes the whole cache folder behind the store's back.
    std::filesystem::remove_all(root_.path() / "shared" / "Icons");

    EXPECT_FALSE(store().image(site).isNull()); // still in memory
    // other.example is new, and site.example is due again because its file is gone; both end up on
    // disk.
    prefetch({site, accountFor("other.example")});
    EXPECT_TRUE(std::filesystem::exists(iconFile("other.example")));
    // The site's own icon is gone from disk, so it is due again.
    EXPECT_TRUE(std::filesystem::exists(iconFile("site.example")));
}

TEST_F(IconStoreTest, ClearingForgetsEverythingWhileRunningDownloadsStillStore) {
    server_.serve(kOther, "/apple-touch-icon.png", Response::file(pngOf(180, Qt::blue)));
    const Account other = accountFor("other.example");
    prefetch({other});
    ASSERT_FALSE(store().image(other).isNull());

    Response heldPage = Response::page("");
    // A held response keeps the page unanswered until releaseOne.
    heldPage.kind = Response::held;
    server_.serve(kSite, "/", heldPage);
    server_.serve(kSite, "/apple-touch-icon.png", Response::file(pngOf(180, Qt::red)));
    store().prefetch({accountFor("site.example")});
    // Waits until the request has actually reached the server, so the download is truly running
    // when the cache is cleared.
    ASSERT_TRUE(processEventsUntil([&] { return server_.heldCount() == 1; }));

    QSignalSpy cleared(&store(), &IconStore::iconsCleared);
    // Clearing empties memory and disk at once but leaves the running download in flight.
    store().clearCache();
    EXPECT_EQ(cleared.size(), 1);
    EXPECT_TRUE(store().images().empty());
    EXPECT_TRUE(store().fullBleed().empty());
    EXPECT_FALSE(std::filesystem::exists(root_.path() / "shared" / "Icons"));
    EXPECT_EQ(store().inFlight().size(), 1u);

    // The released download completes and stores its icon in the emptied cache, while the cleared
    // icon of other.example doesn't come back.
    server_.releaseOne();
    ASSERT_TRUE(processEventsUntil([&] { return store().inFlight().empty(); }));
    EXPECT_TRUE(std::filesystem::exists(iconFile("site.example")));
    EXPECT_FALSE(std::filesystem::exists(iconFile("other.example")));
    EXPECT_TRUE(store().image(other).isNull());
}

TEST_F(IconStoreTest, AtMostFourDomainsDownloadAtOnce) {
    const QStringList hosts{"a.example", "b.example", "c.example",
                            "d.example", "e.example", "f.example"};
    std::vector<Account> accounts;
    for (const QString& host : hosts) {
        Response page = Response::page("");
        page.kind = Response::held;
        // Every host's page is held, so a domain stays busy until its page is released.
        server_.serve(host, "/", page);
        server_.serve(host, "/apple-touch-icon.png", Response::file(pngOf(180, Qt::red)));
        accounts.push_back(accountFor(host.toStdString()));
    }
    store().prefetch(accounts);
    // All six are in flight, though only some are downloading.
    EXPECT_EQ(store().inFlight().size(), 6u);
    // Each page answer lets one domain finish; only then may another start.
    for (int released = 0; released < 6; ++released) {
        ASSERT_TRUE(
            processEventsUntil([&] { return server_.heldCount() == std::min(4, 6 - released); }));
        server_.releaseOne();
    }
    ASSERT_TRUE(processEventsUntil([&] { return store().inFlight().empty(); }));
    // mostHeld records the peak, which never went over four.
    EXPECT_EQ(server_.mostHeld(), 4);
    for (const QString& host : hosts) {
        EXPECT_TRUE(std::filesystem::exists(iconFile(host.toStdString()))) << host.toStdString();
    }
}

TEST_F(IconStoreTest, ACertificateTheSystemDoesNotTrustGivesNoIcon) {
    server_.serve(kSite, "/apple-touch-icon.png", Response::file(pngOf(180, Qt::red)));
    IconNetworkOptions systemTrust = network();
    // Without its own certificates the store uses the system trust, which lacks the test
    // authority: the tunnel opens but TLS fails before any HTTP request, and the failure leaves a
    // marker.
    systemTrust.trustedCertificates.reset();
    IconStore& untrusting = newStore(systemTrust);
    untrusting.prefetch({accountFor("site.example")});
    ASSERT_TRUE(processEventsUntil([&] { return untrusting.inFlight().empty(); }));
    EXPECT_FALSE(proxy_.tunnels().isEmpty());
    EXPECT_TRUE(server_.requests().isEmpty());
    EXPECT_TRUE(std::filesystem::exists(markerFile("site.example")));
}

TEST_F(IconStoreTest, WithoutAProxyOfItsOwnTheStoreUsesTheSystemSettings) {
    // As any other program here: https_proxy names the proxy (no desktop settings in tests).
    const QByteArray previous = qgetenv("https_proxy");
    qputenv("https_proxy", QStringLiteral("http://127.0.0.1:%1").arg(proxy_.port()).toUtf8());
    server_.serve(kSite, "/apple-touch-icon.png", Response::file(pngOf(180, Qt::red)));
    IconNetworkOptions systemProxy = network();
    // Without a proxy of its own the store uses the system's proxy settings, here the environment
    // variable.
    systemProxy.proxy.reset();
    IconStore& store = newStore(systemProxy);
    store.prefetch({accountFor("site.example")});
    ASSERT_TRUE(processEventsUntil([&] { return store.inFlight().empty(); }));
    if (previous.isNull()) {
        qunsetenv("https_proxy");
    } else {
        qputenv("https_proxy", previous);
    }
    // The proxy saw a tunnel to site.example on port 443, so the request went through the
    // environment's proxy.
    EXPECT_EQ(proxy_.tunnels().value(0), QStringLiteral("site.example:443"));
    EXPECT_TRUE(std::filesystem::exists(iconFile("site.example")));
}

/// A site that answers with something hostile where its icon should be.
struct HostileCase {
    const char* name;
    QString path;
    Response response;
};

void PrintTo(const HostileCase& c, std::ostream* out) {
    *out << c.name;
}

class HostileSiteTest : public IconStoreTest, public testing::WithParamInterface<HostileCase> {};

TEST_P(HostileSiteTest, GivesAMarkerAndNothingElse) {
    server_.serve(kSite, GetParam().path, GetParam().response);
    IconNetworkOptions options = network();
    // Short timeouts let the silent and endless cases end within the test's wait.
    options.requestTimeout = 1500ms;
    options.pageTimeout = 1500ms;
    IconStore& hurried = newStore(options);
    const Account account = accountFor("site.example");
    hurried.prefetch({account});
    ASSERT_TRUE(processEventsUntil([&] { return hurried.inFlight().empty(); }));
    EXPECT_TRUE(std::filesystem::exists(markerFile("site.example")));
    EXPECT_FALSE(std::filesystem::exists(iconFile("site.example")));
    EXPECT_TRUE(hurried.image(account).isNull());
    // Whatever never ends was left early, not read to the server's guard.
    EXPECT_LT(server_.bytesSent("site.example" + GetParam().path),
              LocalHttpsServer::kEndlessGuardBytes);
}

QByteArray paddedPNG(qsizetype size) {
    // Zero bytes are appended to reach exactly size; size must be at least the PNG's own length.
    QByteArray png = pngOf(180, Qt::red); // bytes after IEND are ignored by decoders
    png.append(QByteArray(size - png.size(), '\0'));
    return png;
}

// The cases are a 10 MiB page whose only link lies at its end, a page and an icon that never end,
// a 2 000 000-byte icon with and without Content-Length, a PNG claiming 50 000 × 50 000 pixels, an
// icon file cut to 60 bytes, and a server that never answers.
INSTANTIATE_TEST_SUITE_P(
    Sites, HostileSiteTest,
    testing::Values(HostileCase{"aPageOfTenMegabytes", "/",
                                Response::page(QByteArray(10 << 20, '<') +
                                               "link rel=icon href=/x.png>")},
                    HostileCase{"aPageThatNeverEnds", "/", Response::ofKind(Response::endless)},
                    HostileCase{"anIconThatNeverEnds", "/apple-touch-icon.png",
                                Response::ofKind(Response::endless)},
                    HostileCase{"anIconOfTwoMillionBytes", "/apple-touch-icon.png",
                                Response::file(paddedPNG(2'000'000))},
                    HostileCase{"anIconOfTwoMillionBytesWithoutALength", "/apple-touch-icon.png",
                                [] {
                                    Response response = Response::file(paddedPNG(2'000'000));
                                    response.sendLength = false;
                                    return response;
                                }()},
                    HostileCase{"aPNGClaiming50000Pixels", "/apple-touch-icon.png",
                                Response::file(test::pngClaiming(50'000, 50'000))},
                    HostileCase{"aTruncatedIco", "/favicon.ico",
                                Response::file(test::icoFile({solidSquare(64, Qt::red)}).left(60))},
                    HostileCase{"aServerThatNeverAnswers", "/apple-touch-icon.png",
                                Response::ofKind(Response::silent)}),
    [](const testing::TestParamInfo<HostileCase>& info) { return info.param.name; });

TEST_F(IconStoreTest, TheSessionReadsBoundedBodies) {
    IconNetworkOptions options = network();
    options.requestTimeout = 5s;
    // The session is used directly, without a store.
    const auto session = std::make_shared<IconSession>(options);
    const QString base = QStringLiteral("https://site.example");
    server_.serve(kSite, "/big", Response::page(QByteArray(10 << 20, 'x')));
    server_.serve(kSite, "/endless", Response::ofKind(Response::endless));
    server_.serve(kSite, "/limit", Response::file(paddedPNG(2'000'000)));
    server_.serve(kSite, "/under", Response::file(paddedPNG(1'999'999)));

    // A page over the bound is cut to it rather than failed: it counts as responded, with exactly
    // 300 000 bytes.
    const IconDownload page = test::run(session->fetchPage(QUrl(base + "/big"), 300'000));
    EXPECT_TRUE(page.responded);
    EXPECT_EQ(page.body.size(), 300'000);
    const IconDownload endlessPage =
        test::run(session->fetchPage(QUrl(base + "/endless"), 300'000));
    // An endless page is cut at the same bound.
    EXPECT_EQ(endlessPage.body.size(), 300'000);
    // A file fetch fails on an endless body and stops early, long before a quarter of the server's
    // guard.
    EXPECT_FALSE(test::run(session->fetchFile(QUrl(base + "/endless"))).responded);
    EXPECT_LT(server_.bytesSent("site.example/endless"), LocalHttpsServer::kEndlessGuardBytes / 4);
    // 2 000 000 bytes is refused while 1 999 999 is accepted, so the file limit lies between the
    // two.
    EXPECT_FALSE(test::run(session->fetchFile(QUrl(base + "/limit"))).responded);
    const IconDownload under = test::run(session->fetchFile(QUrl(base + "/under")));
    EXPECT_TRUE(under.responded);
    EXPECT_EQ(under.body.size(), 1'999'999);
    // An http address is refused even though the same path over https succeeds.
    EXPECT_FALSE(test::run(session->fetchFile(QUrl("http://site.example/under"))).responded);
}

} // namespace
} // namespace tallowin
