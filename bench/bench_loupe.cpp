// SPDX-License-Identifier: GPL-3.0-or-later
// One round of the loupe on X11: grabbing the captured area of the root window and decoding
// it, at one and two device pixels per logical pixel (an area 2.6 times the 196-pixel hole
// each way), against the full screen grabbed and decoded the same way (what the loupe
// avoids), on a screen that shows a setup QR code under the lens.
// Run under X (scripts: xvfb-run -s "-screen 0 1920x1080x24" bench_loupe).

#include "capture/LoupeGeometry.h"
#include "capture/QRDecoder.h"
#include "capture/X11ScreenCapture.h"

#include <QBackingStore>
#include <QGuiApplication>
#include <QPainter>
#include <QScreen>
#include <QWindow>
#define ZX_USE_UTF8 1
#include <ZXing/BitMatrix.h>
#include <ZXing/MultiFormatWriter.h>
#include <benchmark/benchmark.h>
#include <cstdio>
#include <memory>

namespace {

using namespace tallowin;

const char* const kLink =
    "otpauth://totp/GitHub:me@example.com?secret=JBSWY3DPEHPK3PXP&issuer=GitHub";

/// A full-screen window showing a QR code of kLink centred on `centre`.
class CodeWindow final : public QWindow {
public:
    CodeWindow(QRect screen, QPoint centre, int moduleSize) : store_(this), centre_(centre) {
        const ZXing::BitMatrix matrix =
            ZXing::MultiFormatWriter(ZXing::BarcodeFormat::QRCode).encode(kLink, 0, 0);
        code_ = QImage(matrix.width(), matrix.height(), QImage::Format_RGB32);
        for (int y = 0; y < matrix.height(); ++y) {
            for (int x = 0; x < matrix.width(); ++x) {
                code_.setPixel(x, y, matrix.get(x, y) ? 0xff000000 : 0xffffffff);
            }
        }
        code_ = code_.scaled(code_.size() * moduleSize);
        setGeometry(screen);
        setFlags(Qt::FramelessWindowHint | Qt::X11BypassWindowManagerHint);
    }

protected:
    void exposeEvent(QExposeEvent*) override {
        if (!isExposed()) {
            return;
        }
        store_.resize(size());
        const QRect all(QPoint(0, 0), size());
        store_.beginPaint(all);
        QPainter painter(store_.paintDevice());
        painter.fillRect(all, Qt::white);
        painter.drawImage(centre_ - QPoint(code_.width() / 2, code_.height() / 2), code_);
        painter.end();
        store_.endPaint();
        store_.flush(all);
        painted_ = true;
    }

public:
    bool painted_ = false;

private:
    QBackingStore store_;
    QImage code_;
    QPoint centre_;
};

struct Screen {
    QRect geometry;
    std::unique_ptr<CodeWindow> window;
    std::unique_ptr<X11ScreenCapture> capture;
};

std::unique_ptr<Screen> shown;

Screen& screen() {
    if (!shown) {
        shown = std::make_unique<Screen>();
        Screen& s = *shown;
        s.geometry = QGuiApplication::primaryScreen()->geometry();
        s.window = std::make_unique<CodeWindow>(s.geometry, s.geometry.center(), 4);
        s.window->show();
        while (!s.window->painted_) {
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
        }
        QGuiApplication::sync();
        s.capture = std::make_unique<X11ScreenCapture>();
    }
    return *shown;
}

/// One round: the area around a hole centred on the screen, read and decoded. `scale` is
/// the device pixels per logical pixel of a display whose logical size is the screen's
/// divided by it.
void round(benchmark::State& state, double scale, bool fullScreen) {
    Screen& s = screen();
    const CaptureDisplay display{1, QRectF(QPointF(0, 0), QSizeF(s.geometry.size()) / scale),
                                 scale};
    const QPointF centre = display.frame.center();
    const QRectF hole(centre.x() - loupe::kHoleSide / 2, centre.y() - loupe::kHoleSide / 2,
                      loupe::kHoleSide, loupe::kHoleSide);
    const QRectF area = fullScreen ? display.frame : loupe::captureArea(hole, display.frame);
    const QSize pixels(static_cast<int>(area.width() * scale),
                       static_cast<int>(area.height() * scale));
    const QRect device = X11ScreenCapture::deviceRect(display, area, pixels);
    std::size_t found = 0;
    for (auto _ : state) {
        const QImage image = s.capture->grab(device);
        const auto payload = loupe::pickCode(QRDecoder::codes(image), area, hole);
        found += payload.has_value();
        benchmark::DoNotOptimize(payload);
    }
    if (found != static_cast<std::size_t>(state.iterations())) {
        state.SkipWithError("the code under the lens was not read");
    }
    state.counters["pixels"] = pixels.width() * pixels.height();
}

void BM_LoupeRoundScale1(benchmark::State& state) {
    round(state, 1.0, false);
}
void BM_LoupeRoundScale2(benchmark::State& state) {
    round(state, 2.0, false);
}
/// Baseline: the whole screen read and decoded each round.
void BM_FullScreenRound(benchmark::State& state) {
    round(state, 1.0, true);
}

BENCHMARK(BM_LoupeRoundScale1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LoupeRoundScale2)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FullScreenRound)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv) {
    if (!qEnvironmentVariableIsSet("DISPLAY")) {
        std::fputs("bench_loupe reads an X screen: run it under xvfb-run -s \"-screen 0 "
                   "1920x1080x24\"\n",
                   stderr);
        return 0;
    }
    qputenv("QT_QPA_PLATFORM", "xcb");
    QGuiApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    shown.reset(); // the window goes before the application
    return 0;
}
