// SPDX-License-Identifier: GPL-3.0-or-later
// The clipboard as other programs see it: a real X server (Xvfb), read and written by xclip.
#include "app/PasteboardCopier.h"
#include "app/QtPasteboard.h"
#include "core/CryptoLibrary.h"
#include "vault/EventLoop.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QProcess>
#include <QStandardPaths>
#include <gtest/gtest.h>

namespace tallowin {
namespace {

using namespace std::chrono_literals;
using Mode = Pasteboard::Mode;
using test::processEventsUntil;

// Outcome of one xclip run: ok is true only when xclip exited normally with code 0, and output
// holds everything it wrote to standard output.
struct XclipResult {
    bool ok = false;
    QByteArray output;
};

/// Runs xclip while this process keeps answering the X server: xclip asks us for the data.
XclipResult xclip(const QStringList& arguments, const QByteArray& input = {}) {
    QProcess process;
    process.start(QStringLiteral("xclip"), arguments);
    // If xclip cannot start within ten seconds, a default result is returned, with ok false and
    // empty output.
    if (!process.waitForStarted(10'000)) {
        return {};
    }
    // A null input means a read. Any non-null input, even an empty one, is piped in and the write
    // channel closed so xclip sees end of input and can take the selection.
    if (!input.isNull()) {
        process.write(input);
        process.closeWriteChannel();
    }
    // The event loop is polled rather than blocking in waitForFinished. Blocking would stop this
    // process answering the X server, so an xclip reading our own selection would never get its
    // data.
    const bool finished =
        processEventsUntil([&] { return process.state() == QProcess::NotRunning; }, 20s);
    // On timeout the process is killed and reaped before returning, so the QProcess is not
    // destroyed while still running.
    if (!finished) {
        process.kill();
        process.waitForFinished();
        return {};
    }
    return {process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0,
            process.readAllStandardOutput()};
}

// Builds "xclip -selection <name> -o", plus "-t <target>" when a target is given. A null target
// reads the default text, and "TARGETS" lists the formats the owner offers.
XclipResult read(const char* selection, const char* target = nullptr) {
    QStringList arguments = {QStringLiteral("-selection"), QString::fromLatin1(selection), "-o"};
    if (target) {
        arguments += {QStringLiteral("-t"), QString::fromLatin1(target)};
    }
    return xclip(arguments);
}

class ClipboardTest : public testing::Test {
protected:
    // The skip comes first so a machine without xclip reports a skip, not a failure. Both
    // selections are cleared so content left by an earlier test cannot satisfy a later
    // expectation.
    void SetUp() override {
        if (QStandardPaths::findExecutable(QStringLiteral("xclip")).isEmpty()) {
            GTEST_SKIP() << "xclip is not installed";
        }
        ASSERT_EQ(QGuiApplication::platformName(), "xcb");
        QGuiApplication::clipboard()->clear(QClipboard::Clipboard);
        QGuiApplication::clipboard()->clear(QClipboard::Selection);
        // Gives the clears a chance to reach the X server before the test starts copying.
        QCoreApplication::processEvents();
    }

    QtPasteboard pasteboard_;
    ManualScheduler scheduler_;
    // Members are built in declaration order, so the copier is constructed after the pasteboard
    // and scheduler it is given.
    PasteboardCopier copier_{pasteboard_, scheduler_};
};

// Both the clipboard and the primary selection must hold the code and carry the password-manager
// hint formats. The hint's value is the text "secret".
TEST_F(ClipboardTest, AnotherProgramReadsTheCodeMarkedSecretInBothSelections) {
    copier_.copyToPasteboard(QStringLiteral("492039"));
    EXPECT_EQ(read("clipboard").output, "492039");
    EXPECT_EQ(read("primary").output, "492039");
    const XclipResult targets = read("clipboard", "TARGETS");
    EXPECT_TRUE(targets.output.contains("x-kde-passwordManagerHint")) << targets.output.data();
    EXPECT_TRUE(targets.output.contains("org.nspasteboard.ConcealedType")) << targets.output.data();
    EXPECT_EQ(read("clipboard", "x-kde-passwordManagerHint").output, "secret");
    EXPECT_EQ(read("primary", "x-kde-passwordManagerHint").output, "secret");

    // Untouched for a minute: both are emptied.
    scheduler_.advance(PasteboardCopier::kClearDelay - 1ms);
    // One millisecond short of kClearDelay the code is still there; the final millisecond below is
    // what triggers the clearing.
    EXPECT_EQ(read("clipboard").output, "492039");
    scheduler_.advance(1ms);
    // Lets the clearing requests reach the X server before xclip reads.
    QCoreApplication::processEvents();
    EXPECT_FALSE(read("clipboard").output.contains("492039"));
    EXPECT_FALSE(read("primary").output.contains("492039"));
}

// The copier copies at 0s, and another program takes the clipboard at 20s. When the remaining 40s
// pass, the clearing must spare that program's clipboard but still empty the primary selection,
// which this process still owns.
TEST_F(ClipboardTest, WhatAnotherProgramCopiedMeanwhileIsLeftAlone) {
    copier_.copyToPasteboard(QStringLiteral("771204"));
    scheduler_.advance(20s);
    // xclip keeps the clipboard until it has answered one request.
    QProcess other;
    other.start(QStringLiteral("xclip"),
                {QStringLiteral("-selection"), QStringLiteral("clipboard"), QStringLiteral("-i"),
                 QStringLiteral("-loops"), QStringLiteral("1")});
    ASSERT_TRUE(other.waitForStarted(10'000));
    other.write("a note of mine");
    other.closeWriteChannel();
    // Waits until the pasteboard reports it has lost the clipboard, so the takeover has happened
    // before the timer fires.
    ASSERT_TRUE(processEventsUntil([&] { return !pasteboard_.ownsContent(Mode::clipboard); }, 20s));

    scheduler_.advance(40s);
    QCoreApplication::processEvents();
    // This read is the single request the "-loops 1" xclip serves; it exits afterwards.
    EXPECT_EQ(read("clipboard").output, "a note of mine");
    // The selection was still ours, and goes.
    EXPECT_FALSE(read("primary").output.contains("771204"));
    // Waits for the other xclip to exit so its QProcess is not destroyed while running. The result
    // is not checked.
    processEventsUntil([&] { return other.state() == QProcess::NotRunning; }, 10s);
}

TEST_F(ClipboardTest, QuittingTakesTheCodeAwayWhileItIsStillThere) {
    copier_.copyToPasteboard(QStringLiteral("300111"));
    EXPECT_EQ(read("clipboard").output, "300111");
    // Clears at once, without advancing the scheduler to the delay.
    copier_.clearIfStillOurs();
    QCoreApplication::processEvents();
    EXPECT_FALSE(read("clipboard").output.contains("300111"));
    EXPECT_FALSE(read("primary").output.contains("300111"));
}

} // namespace
} // namespace tallowin

// Initialises the crypto library first. InitGoogleTest runs before QGuiApplication so gtest strips
// its own flags. QT_QPA_PLATFORM is set before the application is constructed, which is when the
// platform is chosen; SetUp asserts the result.
int main(int argc, char** argv) {
    tallowin::initializeCryptoLibrary();
    testing::InitGoogleTest(&argc, argv);
    qputenv("QT_QPA_PLATFORM", "xcb");
    QGuiApplication app(argc, argv);
    return RUN_ALL_TESTS();
}
