// SPDX-License-Identifier: GPL-3.0-or-later
// Service icons: analysing and normalising a 512 x 512 icon, against decoding its PNG (what
// every download pays anyway); prefetching 100 domains from a local HTTPS server behind a
// CONNECT proxy (four at a time), against the same 200 requests made four at a time without
// decoding, analysing, scaling or storing anything.
#include "ConnectProxy.h"
#include "LocalHttpsServer.h"
#include "core/CryptoLibrary.h"
#include "core/SharedDefaults.h"
#include "icons/IconAnalysis.h"
#include "icons/IconDecoding.h"
#include "icons/IconFetcher.h"
#include "icons/IconStore.h"
#include "icons/PageIconLinks.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QEventLoop>
#include <QImageWriter>
#include <QPainter>
#include <QRadialGradient>
#include <QTimer>
#include <benchmark/benchmark.h>
#include <cstdlib>
#include <filesystem>
#include <memory>

namespace tallowin {
namespace {

// Sets both the number of hosts LocalWeb serves and the number of accounts or queue entries; with
// two requests per domain, the fetch baseline makes 200 requests.
constexpr int kDomains = 100;

// The buffer has to be open for writing before QImageWriter writes into it; the PNG bytes land in
// the returned array through the buffer.
QByteArray pngOf(const QImage& image) {
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter(&buffer, "png").write(image);
    return bytes;
}

/// A 512 x 512 logo: a shaded disc on transparency with a mark inside.
QImage icon512() {
    // The disc spans 40 to 472 on both axes, so a 40-pixel transparent margin stays on every side,
    // and the white rounded mark sits inside it at x 176 to 336 and y 150 to 362.
    QImage image(512, 512, QImage::Format_ARGB32);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    QRadialGradient shade(QPointF(220, 200), 300);
    shade.setColorAt(0, QColor(90, 160, 255));
    shade.setColorAt(1, QColor(20, 60, 160));
    painter.setBrush(shade);
    painter.setPen(Qt::NoPen);
    painter.drawEllipse(QRectF(40, 40, 432, 432));
    painter.setBrush(Qt::white);
    painter.drawRoundedRect(QRectF(176, 150, 160, 212), 30, 30);
    return image;
}

// The function-local static draws and encodes the logo only on the first call, so later benchmarks
// reuse the same bytes and time none of that work.
const QByteArray& icon512Png() {
    static const QByteArray png = pngOf(icon512());
    return png;
}

// Times decoding alone, the cost that every downloaded icon pays before any analysis.
void BM_Baseline_DecodeIconPng512(benchmark::State& state) {
    for (auto _ : state) {
        benchmark::DoNotOptimize(decodeIcon(icon512Png()));
    }
}
BENCHMARK(BM_Baseline_DecodeIconPng512)->Unit(benchmark::kMicrosecond);

void BM_AnalyzeIcon512(benchmark::State& state) {
    // The image is decoded once, outside the loop, so only analyzeIcon is timed;
    // BM_NormalizeIcon512 does the same for normalizeIcon.
    const QImage image = decodeIcon(icon512Png());
    for (auto _ : state) {
        benchmark::DoNotOptimize(analyzeIcon(image));
    }
}
BENCHMARK(BM_AnalyzeIcon512)->Unit(benchmark::kMicrosecond);

void BM_NormalizeIcon512(benchmark::State& state) {
    const QImage image = decodeIcon(icon512Png());
    for (auto _ : state) {
        benchmark::DoNotOptimize(normalizeIcon(image));
    }
}
BENCHMARK(BM_NormalizeIcon512)->Unit(benchmark::kMicrosecond);

/// 100 sites with a home page that declares two icons and a 180 x 180 apple-touch icon,
/// reached through the proxy.
class LocalWeb {
public:
    // The order matters: certificates for all hosts come before the server that presents them, and
    // the proxy needs the server's port.
    LocalWeb() {
        QStringList hosts;
        for (int i = 0; i < kDomains; ++i) {
            hosts.push_back(host(i));
        }
        certificates_ = test::makeTestCertificates(hosts);
        server_ = std::make_unique<test::LocalHttpsServer>(certificates_);
        proxy_ = std::make_unique<test::ConnectProxy>(server_->port());
        // The 20,000-byte body pads every page download so that fetching a page costs more than
        // just its head.
        const QByteArray page = "<html><head><link rel=\"icon\" sizes=\"32x32\" href=\"/f32.png\">"
                                "<link rel=\"apple-touch-icon\" href=\"/apple-touch-icon.png\">"
                                "</head><body>" +
                                QByteArray(20'000, 'x') + "</body></html>";
        // The touch icon is encoded once and served by every host: the 512 logo scaled smoothly to
        // 180 x 180.
        const QByteArray touch =
            pngOf(icon512().scaled(180, 180, Qt::IgnoreAspectRatio, Qt::SmoothTransformation));
        for (const QString& name : hosts) {
            server_->serve(name, "/", test::Response::page(page));
            server_->serve(name, "/apple-touch-icon.png", test::Response::file(touch));
        }
    }

    // The index is zero-padded to three digits, so 7 gives "d007.bench.example".
    static QString host(int i) {
        return QStringLiteral("d%1.bench.example").arg(i, 3, 10, QChar('0'));
    }

    // Sends traffic through the HTTP proxy on the loopback address and trusts the test authority,
    // so TLS to the test hosts validates.
    [[nodiscard]] IconNetworkOptions network() const {
        IconNetworkOptions options;
        options.proxy =
            QNetworkProxy(QNetworkProxy::HttpProxy, QStringLiteral("127.0.0.1"), proxy_->port());
        options.trustedCertificates = QList<QSslCertificate>{certificates_.authority};
        return options;
    }

private:
    test::TestCertificates certificates_;
    std::unique_ptr<test::LocalHttpsServer> server_;
    std::unique_ptr<test::ConnectProxy> proxy_;
};

/// Made on first use, dropped before the application object goes.
std::unique_ptr<LocalWeb> web;

// The server and proxy are built lazily on the first network benchmark and then shared by later
// ones; main resets web before the application object is destroyed.
LocalWeb& localWeb() {
    if (!web) {
        web = std::make_unique<LocalWeb>();
    }
    return *web;
}

// Runs a nested event loop and polls done every millisecond from a timer. It checks done once
// before exec, so a condition that already holds never enters the loop.
void runUntil(const std::function<bool()>& done) {
    QEventLoop loop;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, &loop, [&] {
        if (done()) {
            loop.quit();
        }
    });
    poll.start(1);
    if (!done()) {
        loop.exec();
    }
}

/// A fresh cache folder for each run.
std::filesystem::path freshFolder(int run) {
    // The folder is keyed by process id and run number, for example run 3 of process 4242 gives
    // tallowin-bench-icons-4242/3 under the temp directory. It is removed first so that nothing
    // from an earlier run counts as cached.
    const std::filesystem::path folder = std::filesystem::temp_directory_path() /
                                         ("tallowin-bench-icons-" + std::to_string(::getpid())) /
                                         std::to_string(run);
    std::filesystem::remove_all(folder);
    std::filesystem::create_directories(folder);
    return folder;
}

// Each account has a single website, host(i), so each prefetch reaches all 100 test hosts.
void BM_Prefetch100Domains(benchmark::State& state) {
    LocalWeb& web = localWeb();
    std::vector<Account> accounts(kDomains);
    for (int i = 0; i < kDomains; ++i) {
        accounts[static_cast<std::size_t>(i)].issuer = "Service " + std::to_string(i);
        accounts[static_cast<std::size_t>(i)].websites = {LocalWeb::host(i).toStdString()};
    }
    int run = 0;
    std::size_t stored = 0;
    for (auto _ : state) {
        // The folder, settings and store are built while the timer is paused, so only prefetch and
        // the wait for it are measured.
        state.PauseTiming();
        const std::filesystem::path folder = freshFolder(run++);
        SharedDefaults defaults(folder / "settings.json");
        IconStoreEnvironment environment;
        environment.sharedDirectory = folder;
        environment.defaults = &defaults;
        environment.network = web.network();
        IconStore store(environment);
        state.ResumeTiming();
        store.prefetch(accounts);
        // prefetch only starts the downloads; the pass ends once the store reports none in flight.
        runUntil([&] { return store.inFlight().empty(); });
        // Only the last iteration's count survives, and it is reported as the "icons" counter
        // after the loop.
        stored = store.images().size();
    }
    // freshFolder(0) recreates run 0, and its parent is the per-process folder, so this removes
    // the folders of every run.
    std::filesystem::remove_all(freshFolder(0).parent_path());
    state.counters["icons"] = static_cast<double>(stored);
}
// Real time is used because the work waits on sockets and the event loop rather than on this
// thread's CPU.
BENCHMARK(BM_Prefetch100Domains)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);

// One worker takes domains from the back of the shared queue until the queue is empty, and then
// decrements running once. The shared pointers keep the queue and the counter alive for as long as
// any worker uses them.
QCoro::Task<> fetchRaw(std::shared_ptr<IconSession> session,
                       std::shared_ptr<std::vector<int>> queue, std::shared_ptr<int> running) {
    while (!queue->empty()) {
        const int i = queue->back();
        queue->pop_back();
        const QUrl base(QStringLiteral("https://") + LocalWeb::host(i) + QStringLiteral("/"));
        IconDownload page = co_await session->fetchPage(base, kMaxPageBytes);
        IconDownload touch = co_await session->fetchFile(
            base.resolved(QUrl(QStringLiteral("apple-touch-icon.png"))));
        // Summing both sizes makes the result depend on both downloads.
        benchmark::DoNotOptimize(page.body.size() + touch.body.size());
    }
    --*running;
}

void BM_Baseline_Fetch100DomainsWithoutProcessing(benchmark::State& state) {
    LocalWeb& web = localWeb();
    for (auto _ : state) {
        state.PauseTiming();
        auto session = std::make_shared<IconSession>(web.network());
        auto queue = std::make_shared<std::vector<int>>();
        for (int i = 0; i < kDomains; ++i) {
            queue->push_back(i);
        }
        // running starts at the worker count; runUntil stops when every worker has decremented it.
        auto running = std::make_shared<int>(IconStore::kMaxConcurrentDownloads);
        state.ResumeTiming();
        for (int slot = 0; slot < IconStore::kMaxConcurrentDownloads; ++slot) {
            // Starts as many workers as the store's download limit, so the baseline fetches with
            // the same parallelism as the prefetch.
            QCoro::Task<> task = fetchRaw(session, queue, running);
        }
        runUntil([&] { return *running == 0; });
    }
}
BENCHMARK(BM_Baseline_Fetch100DomainsWithoutProcessing)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(5);

} // namespace
} // namespace tallowin

// The crypto library is initialised first, and the application object exists before any benchmark
// runs an event loop. web is reset before that object goes out of scope.
int main(int argc, char** argv) {
    tallowin::initializeCryptoLibrary();
    QCoreApplication application(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    tallowin::web.reset();
    return 0;
}
