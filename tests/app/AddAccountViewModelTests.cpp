// SPDX-License-Identifier: GPL-3.0-or-later
// The add-account sheet's view-model on a real store: result texts, the Enter Key form and
// its preview (against oathtool), Paste Links, scanned payloads and every kind of file.

#include "CodeImages.h"
#include "PeakMemory.h"
#include "TempDirectory.h"
#include "app/AddAccountViewModel.h"
#include "capture/AddResultText.h"
#include "core/FileIO.h"
#include "core/Totp.h"
#include "core/VaultEnvelope.h"
#include "vault/StoreFixture.h"

#include <QBuffer>
#include <QProcess>
#include <QSignalSpy>
#include <fstream>
#include <gtest/gtest.h>
#include <zlib.h>

namespace tallowin {
namespace {

using test::Device;
using test::run;

// A time-based link with issuer and label, the first of two ordinary setup links.
const std::string kGitHub =
    "otpauth://totp/GitHub:me@example.com?secret=JBFHX9CSUMMI2IFV&issuer=GitHub";
// A second time-based link, used where two new accounts or one existing one are wanted.
const std::string kExample = "otpauth://totp/Example:you?secret=GEZDGNBVGY3TQOJQ&issuer=Example";
// A counter-based link: the cases below count it as a link that cannot be read, not as an account.
const std::string kCounterBased = "otpauth://hotp/Bank:me?secret=MFRGGZDFMZTWQ2LK&counter=1";
// Another app's export link; its presence gives the migration message instead of adding anything.
const std::string kMigration = "otpauth-migration://offline?data=CjEKCkhlbGxvId6tvu8SGA";

// Asks oathtool for the code with the hash name given as text; an empty result means oathtool is
// missing, timed out or failed.
std::string oathtool(const std::string& secret, const char* hash, int digits, int period,
                     std::int64_t unixTime) {
    QProcess process;
    process.start(QStringLiteral("oathtool"),
                  {QStringLiteral("--totp=%1").arg(QLatin1String(hash)), QStringLiteral("-d"),
                   QString::number(digits), QStringLiteral("-s"), QStringLiteral("%1s").arg(period),
                   QStringLiteral("-N"), QStringLiteral("@%1").arg(unixTime), QStringLiteral("-b"),
                   QString::fromStdString(secret)});
    if (!process.waitForFinished(10'000) || process.exitCode() != 0) {
        return {};
    }
    return process.readAllStandardOutput().trimmed().toStdString();
}

/// A PNG that claims `width` x `height` one-bit pixels, all white: a few kilobytes that
/// would decode to hundreds of megabytes.
QByteArray pictureBomb(std::uint32_t width, std::uint32_t height) {
    // Writes one PNG chunk: the data length as a big-endian 32-bit number, the four-letter type
    // and data, then the CRC-32 of type and data, as the PNG format requires.
    const auto chunk = [](QByteArray& out, const char* type, const QByteArray& data) {
        const auto be32 = [&out](std::uint32_t v) {
            for (int shift = 24; shift >= 0; shift -= 8) {
                out.append(static_cast<char>((v >> shift) & 0xff));
            }
        };
        be32(static_cast<std::uint32_t>(data.size()));
        QByteArray body(type, 4);
        body.append(data);
        out.append(body);
        be32(static_cast<std::uint32_t>(crc32(0, reinterpret_cast<const Bytef*>(body.constData()),
                                              static_cast<uInt>(body.size()))));
    };
    QByteArray header;
    // The IHDR header opens with width then height, each big-endian.
    for (std::uint32_t v : {width, height}) {
        for (int shift = 24; shift >= 0; shift -= 8) {
            header.append(static_cast<char>((v >> shift) & 0xff));
        }
    }
    // Bit depth 1, colour type 0 (greyscale), standard compression and filter, no interlace.
    header.append('\x01').append('\x00').append('\x00').append('\x00').append('\x00');
    // Rows of a filter byte and white pixels, compressed row by row into one stream.
    const std::size_t rowBytes = 1 + (width + 7) / 8;
    std::vector<unsigned char> row(rowBytes, 0xff);
    // Filter byte 0 means no filter; the other bytes are 0xff, all white.
    row[0] = 0;
    z_stream stream{};
    // Level 9 squeezes the identical rows into a few kilobytes.
    deflateInit(&stream, 9);
    QByteArray compressed;
    std::vector<unsigned char> buffer(1 << 16);
    // One extra pass after the last row feeds no input and sends Z_FINISH to end the stream.
    for (std::uint32_t y = 0; y <= height; ++y) {
        const bool last = y == height;
        stream.next_in = last ? nullptr : row.data();
        stream.avail_in = last ? 0 : static_cast<uInt>(row.size());
        // A full output buffer means deflate may have more to give, so the loop drains until it
        // stops filling the buffer.
        do {
            stream.next_out = buffer.data();
            stream.avail_out = static_cast<uInt>(buffer.size());
            deflate(&stream, last ? Z_FINISH : Z_NO_FLUSH);
            compressed.append(reinterpret_cast<const char*>(buffer.data()),
                              static_cast<qsizetype>(buffer.size() - stream.avail_out));
        } while (stream.avail_out == 0);
    }
    deflateEnd(&stream);
    // The eight-byte PNG signature comes before the chunks.
    QByteArray png("\x89PNG\r\n\x1a\n", 8);
    chunk(png, "IHDR", header);
    chunk(png, "IDAT", compressed);
    chunk(png, "IEND", {});
    return png;
}

// The add sheet works on a real store and a ticker driven by clock_; the spies record when it
// reports added accounts and when it asks to close.
class AddAccountViewModelTest : public testing::Test {
protected:
    // The store and ticker are set before any test touches the model.
    void SetUp() override {
        device_.createVault();
        model_.setStore(&device_.store());
        model_.setTicker(&ticker_);
    }

    // Issuers in store order, for checking exactly what was added.
    [[nodiscard]] std::vector<std::string> issuers() {
        std::vector<std::string> result;
        for (const Account& account : device_.store().accounts()) {
            result.push_back(account.issuer);
        }
        return result;
    }

    /// Writes `bytes` to a file in the test's folder and imports it as the chooser does.
    void importBytes(const std::string& name, const QByteArray& bytes) {
        const auto path = root_ / name;
        // The stream is a temporary, so it closes and flushes before the import reads the file.
        std::ofstream(path, std::ios::binary).write(bytes.constData(), bytes.size());
        // run() waits for the import task to finish before the test checks the result.
        run(model_.importFileTask(path));
    }
    static QByteArray png(const QImage& image) {
        // Encodes the picture as PNG in memory, as a saved file would be.
        QByteArray bytes;
        QBuffer buffer(&bytes);
        buffer.open(QIODevice::WriteOnly);
        image.save(&buffer, "PNG");
        return bytes;
    }
    /// A backup of GitHub and Example, made by another computer.
    Bytes backup(const char* password) {
        // A second device in its own folder, so its vault and backup are separate from the
        // laptop's.
        Device other(root_ / "other", std::nullopt, "Desktop");
        other.createVault();
        other.store().addDrafts({test::draft("GitHub", "me@example.com", "JBFHX9CSUMMI2IFV"),
                                 test::draft("Example", "you", "GEZDGNBVGY3TQOJQ")});
        other.settle();
        // The backup bytes come from a real export under the given password.
        return run(other.store().exportBackup(password));
    }

    testsupport::TempDirectory root_;
    Device device_{root_ / "laptop", std::nullopt, "Laptop"};
    FixedClock clock_{Date::fromUnix(1772720100.25)};
    ManualScheduler scheduler_{&clock_};
    CodeTicker ticker_{clock_, scheduler_};
    AddAccountViewModel model_;
    // The spies are declared after model_ so they connect to an object that already exists.
    QSignalSpy added_{&model_, &AddAccountViewModel::added};
    QSignalSpy closed_{&model_, &AddAccountViewModel::closeRequested};
};

// The result joins non-zero counts with " · ", picks singular or plural, prints counts without
// digit grouping, and says "Nothing to add." when all three are zero.
TEST(AddResultTextTest, PiecesJoinedWithMiddleDotsAndUngroupedCounts) {
    struct Case {
        long added, existing, unreadable;
        const char* text;
    };
    for (const Case& c :
         {Case{1, 0, 0, "Added 1 account"}, Case{3, 0, 0, "Added 3 accounts"},
          Case{0, 1, 0, "1 already in Tallowin"},
          Case{0, 2, 1, "2 already in Tallowin \u00B7 1 link couldn't be read"},
          Case{1, 1, 2,
               "Added 1 account \u00B7 1 already in Tallowin \u00B7 2 links "
               "couldn't be read"},
          Case{0, 0, 0, "Nothing to add."},
          Case{1500, 0, 1000, "Added 1500 accounts \u00B7 1000 links couldn't be read"}}) {
        EXPECT_EQ(addResultText(c.added, c.existing, c.unreadable), c.text);
    }
}

TEST_F(AddAccountViewModelTest, AResultWithAnAddedAccountGoesToTheListAndClosesTheSheet) {
    // An added account sends the text to the list, closes the sheet and leaves no message on it.
    model_.showResult(2, 1, 0);
    ASSERT_EQ(added_.count(), 1);
    EXPECT_EQ(added_.first().first().toString(), "Added 2 accounts \u00B7 1 already in Tallowin");
    EXPECT_EQ(closed_.count(), 1);
    EXPECT_TRUE(model_.message().isEmpty());

    // With nothing added the sheet stays open and the text becomes its message instead.
    model_.showResult(0, 1, 0);
    EXPECT_EQ(added_.count(), 1);
    EXPECT_EQ(closed_.count(), 1);
    EXPECT_EQ(model_.message(), "1 already in Tallowin");
    model_.setMode(AddAccountViewModel::Links);
    EXPECT_EQ(model_.message(), "1 already in Tallowin") << "kept across modes";
}

// Adding needs a key that decodes and an issuer or label; a label of spaces counts here, and an
// undecodable key shows a hint unless nothing was typed.
TEST_F(AddAccountViewModelTest, AddAccountNeedsAKeyThatDecodesAndAName) {
    struct Case {
        const char* issuer;
        const char* label;
        const char* secret;
        bool decodes;
        bool enabled;
    };
    // Lower case and spaces still decode; 0, 1, 8 and 9 are outside the base32 alphabet of A–Z and
    // 2–7.
    for (const Case& c : {Case{"", "", "JBFHX9CSUMMI2IFV", true, false},
                          Case{"", "   ", "JBFHX9CSUMMI2IFV", true, true},
                          Case{"GitHub", "", "jbsw y3dp ehpk 3pxp", true, true},
                          Case{"GitHub", "me", "JBSWY3DPEHPK3PX0", false, false},
                          Case{"GitHub", "me", "JBSWY3DPEHPK3PX1", false, false},
                          Case{"GitHub", "me", "JBSWY3DPEHPK3PX8", false, false},
                          Case{"GitHub", "me", "JBSWY3DPEHPK3PX9", false, false},
                          Case{"GitHub", "me", "", false, false}}) {
        SCOPED_TRACE(std::string(c.issuer) + "|" + c.label + "|" + c.secret);
        model_.setIssuer(QString::fromUtf8(c.issuer));
        model_.setLabel(QString::fromUtf8(c.label));
        model_.setSecret(QString::fromUtf8(c.secret));
        EXPECT_EQ(model_.canAddAccount(), c.enabled);
        EXPECT_EQ(model_.keyDecodes(), c.decodes);
        // A preview code exists exactly when the key decodes.
        EXPECT_EQ(model_.previewCode().isEmpty(), !c.decodes);
        // An empty key is undecodable but gets no hint.
        const bool hinted = !c.decodes && std::string(c.secret).size() > 0;
        EXPECT_EQ(model_.keyHint(),
                  hinted ? "The setup key should only contain letters A\u2013Z and digits 2\u20137."
                         : "");
        EXPECT_EQ(model_.secret(), QString::fromUtf8(c.secret)) << "kept as typed";
    }
}

// The preview must match oathtool for each algorithm, digit and period choice, follow the ticker,
// and ignore choice indexes outside the lists.
TEST_F(AddAccountViewModelTest, ThePreviewShowsOathtoolsCodeGroupedAndFollowsTheTicker) {
    // A probe run decides between skipping and testing.
    if (oathtool("JBFHX9CSUMMI2IFV", "sha1", 6, 30, 0).empty()) {
        GTEST_SKIP() << "oathtool is not installed";
    }
    struct Case {
        int algorithm;
        const char* hash;
        int digitsIndex;
        int digits;
        int periodIndex;
        int period;
    };
    model_.setSecret(QStringLiteral("gezd gnbv gy3t qojq"));
    // Index maps used: algorithms 0–2 for SHA-1, SHA-256, SHA-512; digits 0, 1, 2 for 6, 7, 8;
    // periods 0, 1 for 30 and 60 seconds.
    for (const Case& c : {Case{0, "sha1", 0, 6, 0, 30}, Case{1, "sha256", 2, 8, 1, 60},
                          Case{2, "sha512", 1, 7, 0, 30}}) {
        model_.setAlgorithmIndex(c.algorithm);
        model_.setDigitsIndex(c.digitsIndex);
        model_.setPeriodIndex(c.periodIndex);
        // 129.9 is the last moment of a 30-second step and 130.0 the first of the next, so a stale
        // preview would show at the second instant.
        for (const double at : {1772720100.25, 1772720129.9, 1772720130.0}) {
            clock_.set(Date::fromUnix(at));
            ticker_.refresh();
            // oathtool gets whole seconds, and its code is grouped as the preview shows it.
            const std::string expected = groupedCode(oathtool(
                "GEZDGNBVGY3TQOJQ", c.hash, c.digits, c.period, static_cast<std::int64_t>(at)));
            EXPECT_EQ(model_.previewCode().toStdString(), expected) << c.hash << " at " << at;
        }
    }
    // The ticker's tick refreshes the preview.
    QSignalSpy refreshed(&model_, &AddAccountViewModel::previewChanged);
    // Two seconds of timers include at least one tick, each of which announces a new preview.
    scheduler_.advance(std::chrono::seconds(2));
    EXPECT_GE(refreshed.count(), 1);
    // Only the listed choices exist.
    model_.setDigitsIndex(3);
    model_.setPeriodIndex(-1);
    EXPECT_EQ(model_.draft().digits, 7);
    EXPECT_EQ(model_.draft().period, 30);
}

TEST_F(AddAccountViewModelTest, EnterKeyAddsTheDraftOrSaysItIsThereAlready) {
    model_.setIssuer(QStringLiteral("GitHub"));
    model_.setSecret(QStringLiteral("jbsw y3dp ehpk 3pxp"));
    // The typed key is stored with spaces removed and in upper case.
    model_.addManualAccount();
    ASSERT_EQ(added_.count(), 1);
    EXPECT_EQ(added_.first().first().toString(), "Added 1 account");
    EXPECT_EQ(device_.store().accounts().at(0).secret, "JBFHX9CSUMMI2IFV");

    model_.setIssuer(QStringLiteral("Another name"));
    // The same key under another issuer still counts as already there, so nothing is added and the
    // sheet shows the message.
    model_.addManualAccount();
    EXPECT_EQ(added_.count(), 1);
    EXPECT_EQ(model_.message(), "1 already in Tallowin");
}

// The button counts only the time-based links found in the text; words around them are ignored.
TEST_F(AddAccountViewModelTest, ThePasteLinksButtonFollowsTheNumberOfLinks) {
    EXPECT_EQ(model_.linksButtonTitle(), "Add Accounts");
    EXPECT_FALSE(model_.canAddLinks());
    model_.setLinksText(QString::fromStdString("see " + kGitHub + " here"));
    EXPECT_EQ(model_.linksButtonTitle(), "Add 1 Account");
    EXPECT_TRUE(model_.canAddLinks());
    // Three links, but the counter-based one is not counted, giving "Add 2 Accounts".
    model_.setLinksText(QString::fromStdString(kGitHub + "\n" + kExample + "\n" + kCounterBased));
    EXPECT_EQ(model_.linksButtonTitle(), "Add 2 Accounts");

    model_.setLinksText(QStringLiteral("no links at all"));
    // Text without links still runs, with all counts zero.
    model_.addLinks();
    EXPECT_EQ(model_.message(), "Nothing to add.");
}

// Each pasted link counts as added, already there or unreadable, and a link repeated in one paste
// counts as already there the second time.
TEST_F(AddAccountViewModelTest, PastedLinksReportNewExistingAndUnreadableOnes) {
    device_.store().addDrafts({test::draft("Example", "you", "GEZDGNBVGY3TQOJQ")});
    model_.setLinksText(QString::fromStdString(kGitHub + "\n" + kExample + "\n" + kCounterBased));
    model_.addLinks();
    ASSERT_EQ(added_.count(), 1);
    EXPECT_EQ(added_.last().first().toString(),
              "Added 1 account \u00B7 1 already in Tallowin \u00B7 1 link couldn't be read");

    const std::string twin = "otpauth://totp/Twin?secret=MFRGGZDFMZTWQ2LK&issuer=Twin";
    // The first copy of the twin is added; the second finds it already in the store.
    model_.setLinksText(QString::fromStdString(twin + "\n" + twin));
    model_.addLinks();
    ASSERT_EQ(added_.count(), 2);
    EXPECT_EQ(added_.last().first().toString(), "Added 1 account \u00B7 1 already in Tallowin");
}

// Any scanned export link stops the whole batch with the migration message, even beside a good
// link and in upper case; other payloads give the not-a-setup-code message.
TEST_F(AddAccountViewModelTest, ScannedPayloadsOfAnotherAppsExportAddNothing) {
    model_.addScannedPayloads({kGitHub, "OTPAUTH-MIGRATION://offline?data=x"});
    EXPECT_EQ(model_.message().toStdString(), kMigrationCodeMessage);
    model_.addScannedPayloads({"https://example.com", kCounterBased});
    EXPECT_EQ(model_.message().toStdString(), kNotASetupCodeMessage);
    EXPECT_TRUE(device_.store().accounts().empty());
    // A good link alone is added.
    model_.addScannedPayloads({kGitHub});
    EXPECT_EQ(added_.count(), 1);
}

// Opened links fill the Links text without adding; a link handed over twice appears once, and each
// new one goes on its own line.
TEST_F(AddAccountViewModelTest, AnOpenedLinkIsFilledInNeverAdded) {
    model_.openLink(QString::fromStdString(kGitHub));
    model_.openLink(QString::fromStdString(kGitHub)); // handed over twice
    model_.openLink(QString::fromStdString(kExample));
    EXPECT_EQ(model_.mode(), AddAccountViewModel::Links);
    EXPECT_EQ(model_.linksText().toStdString(), kGitHub + "\n" + kExample);
    EXPECT_EQ(model_.linksButtonTitle(), "Add 2 Accounts");
    EXPECT_TRUE(device_.store().accounts().empty());
}

// Same fixture as the add-sheet tests, grouped as file imports.
class ImportFileTest : public AddAccountViewModelTest {};

// A backup asks for its password; importing clears the prompt and password, and a second import of
// the same accounts reports them as already there without closing the sheet.
TEST_F(ImportFileTest, ABackupAsksForItsPasswordAndImports) {
    const Bytes file = backup("backup password 1");
    importBytes("accounts.tlwvault", QByteArray(reinterpret_cast<const char*>(file.data()),
                                                static_cast<qsizetype>(file.size())));
    ASSERT_TRUE(model_.askingBackupPassword());
    model_.setBackupPassword(QStringLiteral("backup password 1"));
    run(model_.importPendingBackupTask());
    EXPECT_FALSE(model_.askingBackupPassword());
    EXPECT_TRUE(model_.backupPassword().isEmpty());
    ASSERT_EQ(added_.count(), 1);
    EXPECT_EQ(added_.first().first().toString(), "Added 2 accounts");

    // The same backup again: everything is there already; the sheet stays open.
    importBytes("accounts.tlwvault", QByteArray(reinterpret_cast<const char*>(file.data()),
                                                static_cast<qsizetype>(file.size())));
    model_.setBackupPassword(QStringLiteral("backup password 1"));
    run(model_.importPendingBackupTask());
    // No second added signal: nothing new was added.
    EXPECT_EQ(added_.count(), 1);
    EXPECT_EQ(model_.message(), "2 already in Tallowin");
}

// A wrong password gives its message, closes the prompt, clears the typed password and adds
// nothing.
TEST_F(ImportFileTest, AWrongPasswordSaysSoAndEmptiesThePrompt) {
    const Bytes file = backup("backup password 1");
    const QByteArray bytes(reinterpret_cast<const char*>(file.data()),
                           static_cast<qsizetype>(file.size()));
    importBytes("accounts.tlwvault", bytes);
    model_.setBackupPassword(QStringLiteral("not it"));
    run(model_.importPendingBackupTask());
    EXPECT_EQ(model_.message(), "Incorrect password. Please try again.");
    EXPECT_FALSE(model_.askingBackupPassword());
    EXPECT_TRUE(model_.backupPassword().isEmpty());
    EXPECT_TRUE(device_.store().accounts().empty());
    // A second "Import" with nothing waiting does nothing; importing again asks again.
    run(model_.importPendingBackupTask());
    importBytes("accounts.tlwvault", bytes);
    EXPECT_TRUE(model_.askingBackupPassword());
    // cancelBackup closes the prompt without importing.
    model_.cancelBackup();
    EXPECT_FALSE(model_.askingBackupPassword());
}

TEST_F(ImportFileTest, ABackupOfANewerVersionIsNotTakenForABackup) {
    const Bytes file = backup("backup password 1");
    QByteArray bytes(reinterpret_cast<const char*>(file.data()),
                     static_cast<qsizetype>(file.size()));
    // The check confirms the backup text holds "version":1 before changing it.
    ASSERT_TRUE(bytes.contains("\"version\":1"));
    bytes.replace("\"version\":1", "\"version\":2");
    // With the version changed the file is no longer read as a backup and ends with the
    // no-accounts message.
    importBytes("newer.tlwvault", bytes);
    EXPECT_FALSE(model_.askingBackupPassword());
    EXPECT_EQ(model_.message().toStdString(), kNoAccountsInFileMessage);
}

// Links are picked out of a text file among other words, and each is added.
TEST_F(ImportFileTest, TextWithLinksAmongOtherWordsAddsTheLinks) {
    importBytes("links.txt", QByteArray::fromStdString("My codes:\n" + kGitHub + " (work)\n" +
                                                       kExample + "\nthe end\n"));
    ASSERT_EQ(added_.count(), 1);
    EXPECT_EQ(added_.first().first().toString(), "Added 2 accounts");
}

TEST_F(ImportFileTest, TextWithoutLinksIsTriedAsAPicture) {
    // A key with no link is not an account; the text is then tried as a picture, which finds
    // nothing.
    importBytes("notes.txt", "JBFHX9CSUMMI2IFV is my key, no link here\n");
    EXPECT_EQ(model_.message().toStdString(), kNoAccountsInFileMessage);
}

// Needs qrencode to draw the codes.
TEST_F(ImportFileTest, PicturesWithCodes) {
    if (!test::haveTool("qrencode")) {
        GTEST_SKIP() << "qrencode is not installed";
    }
    importBytes("code.png", png(test::qrCode(kGitHub)));
    ASSERT_EQ(added_.count(), 1);
    EXPECT_EQ(added_.first().first().toString(), "Added 1 account");

    // Another app's export beside a good code: the export message, nothing added.
    QImage both = test::whiteCanvas({500, 260});
    // An export code and a good code in one picture: the export wins and nothing from this picture
    // is added.
    test::place(both, test::qrCode(kMigration), {120, 130});
    test::place(both, test::qrCode(kExample), {380, 130});
    importBytes("both.png", png(both));
    EXPECT_EQ(model_.message().toStdString(), kMigrationCodeMessage);
    // Only the account from the first picture is in the store.
    EXPECT_EQ(issuers(), std::vector<std::string>{"GitHub"});
}

TEST_F(ImportFileTest, AFileThatCannotBeReadSaysSo) {
    // A missing file and a folder give the same unreadable-file message.
    run(model_.importFileTask(root_ / "missing.png"));
    EXPECT_EQ(model_.message().toStdString(), kUnreadableFileMessage);
    run(model_.importFileTask(root_.path()));
    EXPECT_EQ(model_.message().toStdString(), kUnreadableFileMessage) << "a folder";
}

// Both pictures are a few kilobytes but declare far more data; each must be refused with the
// no-accounts message while peak memory grows less than 64 MB.
TEST_F(ImportFileTest, SmallPicturesThatClaimHugeSizesAreRefusedWithinBoundedMemory) {
    // A text chunk declaring 1.6 GB ahead of a few bytes: the PNG decoder would allocate and
    // clear the declared length before finding the data missing.
    QByteArray textClaim = png(test::whiteCanvas({64, 64}));
    // The chunk goes in just before the final 12-byte IEND chunk; its declared length is far
    // beyond the 40 bytes that follow.
    textClaim.insert(textClaim.size() - 12,
                     QByteArray("\x64\x00\x00\x25tEXtComment", 15) + QByteArray(40, 'x'));
    const std::pair<const char*, QByteArray> bombs[] = {
        {"100 megapixels", pictureBomb(10'000, 10'000)},
        {"a 1.6 GB text chunk", textClaim},
    };
    for (const auto& [name, bomb] : bombs) {
        // Both inputs must stay under 200 KB, so any large memory use comes from what they
        // declare.
        ASSERT_LT(bomb.size(), 200'000) << name;
        // Peak memory is measured from here, around one import.
        const test::PeakMemory memory;
        importBytes("bomb.png", bomb);
        EXPECT_EQ(model_.message().toStdString(), kNoAccountsInFileMessage) << name;
        // 64 × 1024 kilobytes is 64 MB, well below what decoding either picture at its declared
        // size would need.
        EXPECT_LT(memory.growthKB(), 64 * 1024) << name << ": kilobytes more at the peak";
    }
}

} // namespace
} // namespace tallowin
