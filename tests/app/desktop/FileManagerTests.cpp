// SPDX-License-Identifier: GPL-3.0-or-later
// The vault shown in the file manager, against a python3-dbusmock org.freedesktop.FileManager1
// on a private session bus, and the fallback to opening the folder.

#include "EventLoop.h"
#include "MockBus.h"
#include "TempDirectory.h"
#include "app/desktop/FreedesktopFileManager.h"
#include "core/FileIO.h"

#include <QDBusArgument>
#include <gtest/gtest.h>
#include <memory>

namespace tallowin::test {
namespace {

// The well-known file manager service name, its object path and dbusmock's control interface.
const QString kFileManager = QStringLiteral("org.freedesktop.FileManager1");
const QString kPath = QStringLiteral("/org/freedesktop/FileManager1");
const QString kMock = QStringLiteral("org.freedesktop.DBus.Mock");

// The fixture skips when python3-dbusmock is missing, unless secretServiceRequired() says its
// absence is a failure. A real vault file is written so showItem has an existing file to point at.
class FileManagerTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (!dbusmockAvailable()) {
            if (!testsupport::secretServiceRequired()) {
                GTEST_SKIP() << "python3-dbusmock is not installed";
            }
            FAIL() << "python3-dbusmock is not installed";
        }
        bus_ = std::make_unique<MockBus>("test-file-manager");
        vault_ = root_.path() / "Documents" / "vault.tlwvault";
        std::filesystem::create_directories(vault_.parent_path());
        // The test treats a false result from writeFileAtomically as a successful write.
        ASSERT_FALSE(writeFileAtomically(vault_, toBytes("{}")));
    }

    // The folder opener only records the URLs it is given. This lets the tests see whether the
    // fallback was taken without launching anything.
    std::unique_ptr<FreedesktopFileManager> fileManager() {
        return std::make_unique<FreedesktopFileManager>(
            bus_->connection(), [this](const QUrl& folder) { opened_.push_back(folder); });
    }

    /// The ShowItems calls the mock received: the URIs of each.
    QList<QStringList> showItemsCalls() {
        QList<QStringList> calls;
        const QDBusMessage reply =
            bus_->call(kFileManager, kPath, kMock, "GetMethodCalls", {"ShowItems"});
        // An error or empty reply gives no calls. The polling at the call site then keeps waiting
        // instead of failing on a partly started mock.
        if (reply.type() == QDBusMessage::ErrorMessage || reply.arguments().isEmpty()) {
            return calls;
        }
        // a(tav): each call's time and arguments.
        const QDBusArgument list = reply.arguments().front().value<QDBusArgument>();
        list.beginArray();
        while (!list.atEnd()) {
            list.beginStructure();
            qulonglong time = 0;
            QVariantList arguments;
            list >> time >> arguments;
            list.endStructure();
            // The first argument is the URI list. It may arrive wrapped in a D-Bus variant, and
            // then either as a D-Bus array to demarshal or as something directly convertible.
            QVariant uris = arguments.value(0);
            if (uris.canConvert<QDBusVariant>()) {
                uris = uris.value<QDBusVariant>().variant();
            }
            calls.push_back(uris.canConvert<QDBusArgument>()
                                ? qdbus_cast<QStringList>(uris.value<QDBusArgument>())
                                : uris.toStringList());
        }
        list.endArray();
        return calls;
    }

    testsupport::TempDirectory root_;
    std::filesystem::path vault_;
    std::unique_ptr<MockBus> bus_;
    QList<QUrl> opened_;
};

// The mock is started with name, path and interface all set to the file manager. ShowItems is then
// added with input signature "ass" (a string array and a string), no output and no code.
TEST_F(FileManagerTest, AsksTheFileManagerToShowTheFileSelected) {
    std::string problem;
    ASSERT_TRUE(bus_->startMock(
        {kFileManager.toStdString(), kPath.toStdString(), kFileManager.toStdString()}, kFileManager,
        false, problem))
        << problem;
    const QDBusMessage added = bus_->call(kFileManager, kPath, kMock, "AddMethod",
                                          {kFileManager, "ShowItems", "ass", "", ""});
    ASSERT_NE(added.type(), QDBusMessage::ErrorMessage) << added.errorMessage().toStdString();

    const auto manager = fileManager();
    manager->showItem(vault_);
    ASSERT_TRUE(processEventsUntil([&] { return !showItemsCalls().isEmpty(); }));
    EXPECT_EQ(showItemsCalls().front(),
              QStringList{QUrl::fromLocalFile(QString::fromStdString(vault_.native())).toString()});
    EXPECT_TRUE(opened_.isEmpty());
}

// No mock owns the name on this bus, so the D-Bus request fails. The updater then opens the
// vault's parent folder instead.
TEST_F(FileManagerTest, WithoutAFileManagerOnTheBusTheFolderOpens) {
    const auto manager = fileManager();
    manager->showItem(vault_);
    ASSERT_TRUE(processEventsUntil([&] { return !opened_.isEmpty(); }));
    EXPECT_EQ(opened_, QList<QUrl>{QUrl::fromLocalFile(
                           QString::fromStdString(vault_.parent_path().native()))});

    // A file that is not there (no vault yet) shows its folder without asking.
    opened_.clear();
    // For a missing file no bus request is made. The folder opens at once, which is why the size
    // is checked without waiting.
    manager->showItem(root_.path() / "elsewhere" / "vault.tlwvault");
    EXPECT_EQ(opened_.size(), 1);
}

} // namespace
} // namespace tallowin::test
