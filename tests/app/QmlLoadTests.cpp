// SPDX-License-Identifier: GPL-3.0-or-later
// Loads every QML file of the application module on the offscreen platform, and the main
// window in every phase of the store, failing on any QML warning.
#include "ScriptedDesktop.h"
#include "TempDirectory.h"
#include "app/AccountListViewModel.h"
#include "app/AddAccountViewModel.h"
#include "app/EditAccountViewModel.h"
#include "app/HistoryViewModel.h"
#include "app/InMemoryPasteboard.h"
#include "app/RecentlyDeletedViewModel.h"
#include "app/RootViewModel.h"
#include "app/ServiceIconItem.h"
#include "app/SettingsViewModel.h"
#include "app/SnapshotViewModel.h"
#include "core/CryptoLibrary.h"
#include "icons/IconAnalysis.h"
#include "icons/IconStore.h"
#include "vault/StoreFixture.h"

#include <QDirIterator>
#include <QGuiApplication>
#include <QNetworkProxy>
#include <QPainter>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickStyle>
#include <QQuickWindow>
#include <QSignalSpy>
#include <QtQml/QQmlExtensionPlugin>
#include <gtest/gtest.h>
#include <mutex>

// Links the application's QML module plugin into this test binary, so the engine can resolve the
// qrc:/Tallowin types and files.
Q_IMPORT_QML_PLUGIN(TallowinPlugin)

namespace tallowin {
namespace {

using test::Device;
using test::processEventsUntil;
using test::run;

/// Every warning Qt reports while a test runs.
class WarningLog {
public:
    // Only one log can be active: instance_ is a single static pointer that the handler writes
    // through. The handler that was installed before is saved so it can be put back.
    WarningLog() {
        instance_ = this;
        previous_ = qInstallMessageHandler(&WarningLog::handle);
    }
    // The previous handler is restored before instance_ is cleared, so no message reaches handle()
    // with a dangling instance.
    ~WarningLog() {
        qInstallMessageHandler(previous_);
        instance_ = nullptr;
    }
    // Swaps the list out under the lock, so each call returns only the messages logged since the
    // previous call.
    [[nodiscard]] QStringList take() {
        std::lock_guard lock(mutex_);
        return std::exchange(messages_, {});
    }

private:
    // Debug and info messages are dropped; warnings and anything more severe are kept, prefixed
    // with their category. They are not forwarded to the previous handler. The mutex is there
    // because Qt may call the handler from any thread.
    static void handle(QtMsgType type, const QMessageLogContext& context, const QString& text) {
        if (type != QtDebugMsg && type != QtInfoMsg && instance_) {
            std::lock_guard lock(instance_->mutex_);
            instance_->messages_.push_back(QString::fromUtf8(context.category) + ": " + text);
        }
    }
    static inline WarningLog* instance_ = nullptr;
    QtMessageHandler previous_ = nullptr;
    std::mutex mutex_;
    QStringList messages_;
};

// log_ is declared first, so it is constructed before the engine and destroyed after it. Warnings
// raised while the engine and loupe are torn down are still caught.
class QmlLoadTest : public testing::Test {
protected:
    /// Creates `file` with the store handed in where the component asks for it.
    QObject* create(const QString& file, VaultStore& store) {
        // file is a resource path such as ":/Tallowin/Main.qml"; prefixing "qrc" makes the URL
        // "qrc:/Tallowin/Main.qml".
        QQmlComponent component(&engine_, QUrl(QStringLiteral("qrc") + file));
        EXPECT_EQ(component.status(), QQmlComponent::Ready)
            << file.toStdString() << ": " << component.errorString().toStdString();
        // Every component receives the same two initial properties, store and loupe. The caller
        // takes ownership of the returned object.
        QObject* object = component.createWithInitialProperties(
            {{QStringLiteral("store"), QVariant::fromValue(&store)},
             {QStringLiteral("loupe"), QVariant::fromValue(&loupe_)}});
        // EXPECT rather than ASSERT, so a failed creation returns nullptr and the caller decides
        // whether to stop.
        EXPECT_NE(object, nullptr)
            << file.toStdString() << ": " << component.errorString().toStdString();
        return object;
    }

    /// The main window on `store`, until `screen` shows.
    void showMainWindow(VaultStore& store, RootViewModel::Screen screen) {
        std::unique_ptr<QObject> window(create(QStringLiteral(":/Tallowin/Main.qml"), store));
        ASSERT_TRUE(window);
        // The main window owns a RootViewModel as a QObject child, and the test waits on its
        // screen() to know the expected screen is up.
        auto* root = window->findChild<RootViewModel*>();
        ASSERT_NE(root, nullptr);
        EXPECT_TRUE(processEventsUntil([&] { return root->screen() == screen; }));
        auto* quickWindow = qobject_cast<QQuickWindow*>(window.get());
        ASSERT_NE(quickWindow, nullptr);
        EXPECT_EQ(quickWindow->title(), "Tallowin");
        EXPECT_EQ(quickWindow->width(), 380);
        EXPECT_EQ(quickWindow->height(), 660);
        // Let the window render a few frames (bindings run, animations start).
        QImage frame = quickWindow->grabWindow();
        EXPECT_FALSE(frame.isNull());
        QCoreApplication::processEvents();
    }

    // Takes and clears the log, so each check covers only what happened since the previous check.
    void expectNoWarnings(const char* what) {
        const QStringList warnings = log_.take();
        EXPECT_TRUE(warnings.isEmpty()) << what << ":\n"
                                        << warnings.join(QLatin1Char('\n')).toStdString();
    }

    WarningLog log_;
    QQmlEngine engine_;
    testsupport::TempDirectory root_;
    test::ScriptedDesktop loupeDesktop_;
    FixedClock loupeClock_{test::kStart};
    ManualScheduler loupeScheduler_{&loupeClock_};
    // The loupe is built from the scripted desktop, fixed clock and manual scheduler declared just
    // above it, which therefore exist before it and outlive it.
    QRLoupe loupe_{loupeDesktop_, loupeClock_, loupeScheduler_};
};

TEST_F(QmlLoadTest, EveryFileLoadsWithoutWarnings) {
    Device device(root_.path() / "laptop", std::nullopt, "Laptop");
    run(device.openStore().start());
    QStringList files;
    // The resource files are collected and sorted, so they load in a stable order from run to run.
    for (QDirIterator it(QStringLiteral(":/Tallowin"), {QStringLiteral("*.qml")}, QDir::Files);
         it.hasNext();) {
        files.push_back(it.next());
    }
    files.sort();
    EXPECT_GE(files.size(), 8);
    for (const QString& file : files) {
        // Each file is created, given one round of events, and destroyed before the check, so
        // warnings from its destruction count against it too.
        std::unique_ptr<QObject> object(create(file, device.store()));
        QCoreApplication::processEvents();
        object.reset();
        expectNoWarnings(file.toUtf8().constData());
    }
}

TEST_F(QmlLoadTest, MainWindowShowsEveryScreenWithoutWarnings) {
    {
        SCOPED_TRACE("waiting for the sync folder");
        // Scoped so this device and its window are gone before the next device opens.
        Device device(root_.path() / "waiting", root_.path() / "Sync", "Laptop", false);
        VaultStoreEnvironment environment = device.environment();
        environment.startupContainerWait = std::chrono::milliseconds::zero();
        showMainWindow(device.openStore(environment), RootViewModel::WaitingForICloud);
        expectNoWarnings("waiting");
    }
    Device device(root_.path() / "laptop", std::nullopt, "Laptop");
    VaultStore& store = device.openStore();
    // The store was opened but not started here; the window is expected to reach the lock screen
    // with the create form.
    showMainWindow(store, RootViewModel::Lock); // the create form
    expectNoWarnings("create form");

    // The same store is then driven through vault creation, an added account, locking, and an
    // error message. A fresh main window is shown for each resulting screen.
    run(store.createVault(test::kPassword));
    store.addDrafts({test::draft("GitHub", "me@example.com", "JBFHX9CSUMMI2IFV")});
    device.settle();
    showMainWindow(store, RootViewModel::Accounts);
    expectNoWarnings("account list");

    store.lock(true);
    store.setErrorMessage("Wrong password");
    showMainWindow(store, RootViewModel::Lock); // the unlock form with a message
    expectNoWarnings("unlock form");
}

TEST_F(QmlLoadTest, AccountListStatesShowWithoutWarnings) {
    Device device(root_.path() / "list", std::nullopt, "Laptop");
    VaultStore& store = device.createVault();
    store.addDrafts({test::draft("GitHub", "me@example.com", "JBFHX9CSUMMI2IFV"),
                     test::draft("", "someone@example.com", "GEZDGNBVGY3TQOJQ")});
    device.settle();
    FixedClock clock(test::kStart);
    ManualScheduler scheduler(&clock);
    // Ticker and copier run on the manual scheduler with a fixed clock, so codes and the copied
    // toast change only through advance().
    CodeTicker ticker(clock, scheduler);
    InMemoryPasteboard pasteboard;
    PasteboardCopier copier(pasteboard, scheduler);

    QQuickWindow window;
    window.resize(380, 660);
    QQmlComponent component(&engine_, QUrl(QStringLiteral("qrc:/Tallowin/AccountListView.qml")));
    std::unique_ptr<QObject> object(component.createWithInitialProperties(
        {{QStringLiteral("store"), QVariant::fromValue(&store)},
         {QStringLiteral("ticker"), QVariant::fromValue(&ticker)},
         {QStringLiteral("copier"), QVariant::fromValue(&copier)}}));
    ASSERT_TRUE(object) << component.errorString().toStdString();
    auto* view = qobject_cast<QQuickItem*>(object.get());
    ASSERT_NE(view, nullptr);
    // The component is created without a parent, so it is placed into the window's content item
    // and given the window's size in order to render.
    view->setParentItem(window.contentItem());
    view->setSize(QSizeF(380, 660));
    window.show();
    auto* model = object->findChild<AccountListViewModel*>();
    ASSERT_NE(model, nullptr);

    const auto render = [&] {
        QCoreApplication::processEvents();
        EXPECT_FALSE(window.grabWindow().isNull());
    };
    // Advancing three seconds lets the ticker fire before the first frame.
    scheduler.advance(std::chrono::seconds(3)); // ticks
    render();
    model->copy(0);
    model->showAddedMessage(QStringLiteral("Added 2 accounts"));
    render();
    expectNoWarnings("copied, toast");
    model->requestDelete(1);
    render();
    expectNoWarnings("delete confirmation");
    model->cancelDelete();
    model->setSearch(QStringLiteral("nothing like it"));
    render();
    EXPECT_TRUE(model->noMatch());
    expectNoWarnings("no match");
    model->setSearch({});
    model->confirmDelete();
    render();
    expectNoWarnings("back to the list");

    // The add sheet in each mode, with a message.
    model->setShowingAdd(true);
    render();
    auto* sheet = object->findChild<AddAccountViewModel*>();
    ASSERT_NE(sheet, nullptr);
    // Each add mode is rendered first with a secret that is not valid Base32 and a migration
    // payload, so messages are on screen, and then with a valid spaced lowercase secret.
    for (int mode :
         {AddAccountViewModel::Manual, AddAccountViewModel::Links, AddAccountViewModel::Scan}) {
        sheet->setMode(mode);
        sheet->setSecret(QStringLiteral("JBSW Y3DP 1"));
        sheet->setLinksText(QStringLiteral("otpauth://totp/A?secret=JBFHX9CSUMMI2IFV"));
        sheet->addScannedPayloads({"otpauth-migration://offline?data=x"});
        render();
        sheet->setSecret(QStringLiteral("jbsw y3dp ehpk 3pxp"));
        render();
        expectNoWarnings("add sheet");
    }
    model->setShowingAdd(false);
    render();
    expectNoWarnings("add sheet closed");
}

TEST_F(QmlLoadTest, TheLoupeShowsEveryStatusWithoutWarnings) {
    Device device(root_.path() / "loupe", std::nullopt, "Laptop");
    run(device.openStore().start());
    // One scripted 1920 by 1080 display showing a plain white desktop.
    loupeDesktop_.scripted.displays = {{1, QRectF(0, 0, 1920, 1080), 1.0}};
    loupeDesktop_.scripted.desktop = QImage(1920, 1080, QImage::Format_RGB32);
    loupeDesktop_.scripted.desktop.fill(Qt::white);
    for (const char* file : {":/Tallowin/LoupePanel.qml", ":/Tallowin/FrozenScreenWindow.qml"}) {
        std::unique_ptr<QObject> object(create(QString::fromUtf8(file), device.store()));
        auto* window = qobject_cast<QQuickWindow*>(object.get());
        ASSERT_NE(window, nullptr) << file;
        window->show();
        const auto render = [&] {
            loupeScheduler_.advance(std::chrono::milliseconds(220));
            QCoreApplication::processEvents();
            EXPECT_FALSE(window->grabWindow().isNull());
        };
        // With permission denied, starting the loupe leads to needsPermission. Once permission is
        // granted, one second of scheduler time brings it to searching.
        loupeDesktop_.scripted.permitted = false;
        loupe_.start([](const std::string&) {});
        render();
        EXPECT_EQ(loupe_.status(), QRLoupe::needsPermission);
        loupeDesktop_.scripted.permitted = true;
        loupeScheduler_.advance(std::chrono::seconds(1));
        render();
        EXPECT_EQ(loupe_.status(), QRLoupe::searching);
        // Cancelling ends the session, so the next file starts from a fresh status.
        loupe_.cancel();
        render();
        expectNoWarnings(file);
    }
}

/// The first visible button (anything with a `clicked` signal) under `item` whose text is
/// `text`, popups and pushed pages included.
QObject* findButton(QQuickItem* item, const QString& text) {
    // An invisible item is skipped together with its whole subtree. Otherwise the search is
    // depth-first in childItems() order and returns the first match.
    if (!item->isVisible()) {
        return nullptr;
    }
    // A button here is any item whose text property matches and whose class declares a clicked()
    // signal.
    if (item->property("text").toString() == text &&
        item->metaObject()->indexOfSignal("clicked()") >= 0) {
        return item;
    }
    for (QQuickItem* child : item->childItems()) {
        if (QObject* found = findButton(child, text)) {
            return found;
        }
    }
    return nullptr;
}

TEST_F(QmlLoadTest, EditAndSettingsScreensShowWithoutWarnings) {
    Device device(root_.path() / "screens", std::nullopt, "Laptop");
    VaultStore& store = device.createVault();
    // The clock is advanced between the changes, so each change carries a later time than the one
    // before.
    device.clock().advance(1);
    store.addDrafts({test::draft("GitHub", "me@example.com", "JBFHX9CSUMMI2IFV"),
                     test::draft("Example", "you", "GEZDGNBVGY3TQOJQ")});
    device.settle();
    device.clock().advance(1);
    store.moveToRecentlyDeleted(store.accounts().back().id);
    device.settle();

    QQuickWindow window;
    window.resize(380, 660);
    QQmlComponent component(&engine_, QUrl(QStringLiteral("qrc:/Tallowin/AccountListView.qml")));
    // Only the store is passed in this time, so no ticker or copier is supplied.
    std::unique_ptr<QObject> object(component.createWithInitialProperties(
        {{QStringLiteral("store"), QVariant::fromValue(&store)}}));
    ASSERT_TRUE(object) << component.errorString().toStdString();
    auto* view = qobject_cast<QQuickItem*>(object.get());
    view->setParentItem(window.contentItem());
    view->setSize(QSizeF(380, 660));
    window.show();
    auto* list = object->findChild<AccountListViewModel*>();
    ASSERT_NE(list, nullptr);
    const auto render = [&] {
        QCoreApplication::processEvents();
        EXPECT_FALSE(window.grabWindow().isNull());
    };
    // An ASSERT inside the lambda leaves only the lambda, so a missing button fails the test
    // without stopping it. Invoking "clicked" by name emits the button's signal, as a press would.
    const auto click = [&](const QString& text) {
        QObject* button = findButton(window.contentItem(), text);
        ASSERT_NE(button, nullptr) << text.toStdString();
        QMetaObject::invokeMethod(button, "clicked");
        render();
    };

    // The edit sheet, its colours and websites, and its delete confirmation.
    list->edit(0);
    render();
    auto* edit = object->findChild<EditAccountViewModel*>();
    ASSERT_NE(edit, nullptr);
    ASSERT_TRUE(edit->loaded());
    edit->setNewWebsite(QStringLiteral("https://www.github.com/login"));
    edit->addWebsite();
    edit->chooseColor(3);
    render();
    expectNoWarnings("edit sheet");
    edit->requestDelete();
    render();
    expectNoWarnings("edit sheet's delete confirmation");
    edit->cancelDelete();
    edit->cancel();
    render();
    // Cancelling the edit sheet clears the id being edited, which closes it.
    EXPECT_TRUE(list->editingId().isEmpty()) << "the sheet closed";

    // The settings sheet and every page reached from it.
    list->setShowingSettings(true);
    render();
    auto* settings = object->findChild<SettingsViewModel*>();
    ASSERT_NE(settings, nullptr);
    expectNoWarnings("settings");

    // Buttons are found through the view models' own title functions, so the test follows their
    // labels. Each page is left with its "‹ Back" button.
    click(SettingsViewModel::changePasswordTitle());
    expectNoWarnings("change password");
    click(QStringLiteral("\u2039 Back"));

    click(SettingsViewModel::historyTitle());
    auto* history = object->findChild<HistoryViewModel*>();
    ASSERT_NE(history, nullptr);
    // History loads asynchronously, so the test waits until loading has ended and at least one row
    // exists before clicking a row by its date text.
    ASSERT_TRUE(
        processEventsUntil([&] { return !history->loading() && !history->rows().isEmpty(); }));
    render();
    expectNoWarnings("version history");
    click(history->rows().front().toMap().value("date").toString());
    auto* snapshot = object->findChild<SnapshotViewModel*>();
    ASSERT_NE(snapshot, nullptr);
    ASSERT_TRUE(processEventsUntil([&] { return !snapshot->loading(); }));
    render();
    expectNoWarnings("a version");
    // Restoring a version is checked through restored(), and then two Back clicks return to the
    // settings sheet.
    click(SnapshotViewModel::restoreTitle());
    EXPECT_TRUE(snapshot->restored());
    expectNoWarnings("a version restored");
    click(QStringLiteral("\u2039 Back"));
    click(QStringLiteral("\u2039 Back"));
    device.settle();

    device.clock().advance(1);
    // An account is moved to Recently Deleted before that page opens, so the page has at least one
    // row for the purge confirmation.
    store.moveToRecentlyDeleted(store.accounts().back().id);
    device.settle();
    click(SettingsViewModel::recentlyDeletedTitle());
    auto* deleted = object->findChild<RecentlyDeletedViewModel*>();
    ASSERT_NE(deleted, nullptr);
    ASSERT_FALSE(deleted->isEmpty());
    deleted->requestPurge(deleted->rows().front().toMap().value("id").toString());
    render();
    expectNoWarnings("recently deleted with its confirmation");
    deleted->cancelPurge();
    click(QStringLiteral("\u2039 Back"));

    click(SettingsViewModel::browserExtensionsTitle());
    expectNoWarnings("browser extensions");
    click(QStringLiteral("\u2039 Back"));

    // The export sheets, then the save dialog.
    click(SettingsViewModel::exportBackupTitle());
    expectNoWarnings("backup sheet");
    click(QStringLiteral("Cancel"));
    click(SettingsViewModel::exportLinksTitle());
    expectNoWarnings("setup links sheet");
    click(QStringLiteral("Cancel"));
    // The save dialog is found by its objectName. offerBackup() makes it visible, and rejecting it
    // leaves no export pending.
    QObject* saveDialog = object->findChild<QObject*>(QStringLiteral("saveDialog"));
    ASSERT_NE(saveDialog, nullptr);
    settings->offerBackup(toBytes("backup"), 2);
    render();
    EXPECT_TRUE(saveDialog->property("visible").toBool());
    expectNoWarnings("save dialog");
    QMetaObject::invokeMethod(saveDialog, "reject");
    render();
    EXPECT_FALSE(settings->hasExport());

    // The Done button closes the settings sheet on the account list.
    click(SettingsViewModel::doneTitle());
    EXPECT_FALSE(list->showingSettings());
    expectNoWarnings("back to the list");
}

TEST_F(QmlLoadTest, TheServiceIconsSwitchEmptiesTheCacheAndFetchesAgain) {
    Device device(root_.path() / "icons", std::nullopt, "Laptop");
    VaultStore& store = device.createVault();
    store.addDrafts({test::draft("GitHub", "octocat", "JBFHX9CSUMMI2IFV")});
    device.settle();
    IconStoreEnvironment environment;
    environment.sharedDirectory = root_.path() / "icons-shared";
    // The icon store shares the device's defaults, so the switch in settings writes the very
    // setting the icon store reads.
    environment.defaults = &device.defaults(); // the setting the switch writes
    // Nothing leaves the machine: every request meets a closed port on loopback.
    environment.network.proxy =
        QNetworkProxy(QNetworkProxy::HttpProxy, QStringLiteral("127.0.0.1"), 1);
    IconStore icons(environment);
    QImage solid(128, 128, QImage::Format_ARGB32);
    solid.fill(Qt::red);
    // A solid red icon is cached for github.com, so turning the switch off has a cached file to
    // remove.
    ASSERT_TRUE(icons.cache().writeIcon("github.com", *normalizeIcon(solid), systemClock().now()));

    std::unique_ptr<QObject> window(create(QStringLiteral(":/Tallowin/Main.qml"), store));
    ASSERT_TRUE(window);
    // The icon store is set on the window after creation. The wait ends once the account list's
    // model sees that store.
    window->setProperty("icons", QVariant::fromValue(&icons));
    AccountListViewModel* list = nullptr;
    ASSERT_TRUE(processEventsUntil([&] {
        list = window->findChild<AccountListViewModel*>();
        return list && list->iconStore() == &icons;
    }));
    list->setShowingSettings(true);
    SettingsViewModel* settings = nullptr;
    ASSERT_TRUE(
        processEventsUntil([&] { return (settings = window->findChild<SettingsViewModel*>()); }));

    // Turning icons off deletes the cached file, returns no image for the account, and leaves
    // nothing in flight.
    settings->setShowServiceIcons(false);
    EXPECT_FALSE(std::filesystem::exists(icons.cache().iconFile("github.com")));
    EXPECT_TRUE(icons.image(store.accounts().front()).isNull());
    EXPECT_TRUE(icons.inFlight().empty());

    // Turned on again, the live account's icon is asked for at once (and here not found).
    settings->setShowServiceIcons(true);
    // Turned on again, the request goes to the closed proxy port and fails. The end is marked by
    // nothing being in flight and a marker file for github.com in the cache.
    ASSERT_TRUE(processEventsUntil([&] {
        return icons.inFlight().empty() &&
               std::filesystem::exists(icons.cache().markerFile("github.com"));
    }));
    expectNoWarnings("the switch");
}

TEST_F(QmlLoadTest, ServiceIconsFillTheirTileOrSitInsetOnIt) {
    Device device(root_.path() / "icons", std::nullopt, "Laptop");
    VaultStore& store = device.createVault();
    store.addDrafts({test::draft("GitHub", "octocat", "JBFHX9CSUMMI2IFV"),
                     test::draft("site.example", "me", "GEZDGNBVGY3TQOJQ"),
                     test::draft("Bank of Nowhere", "me", "MFRGGZDFMZTWQ2LK")});
    device.settle();
    // A separate settings file, not a device's defaults, backs this icon store.
    SharedDefaults settings(root_.path() / "icon-settings.json");
    IconStoreEnvironment environment;
    environment.sharedDirectory = root_.path() / "icons-shared";
    environment.defaults = &settings;
    IconStore icons(environment);
    QImage solid(128, 128, QImage::Format_ARGB32);
    solid.fill(Qt::red);
    QImage logo(128, 128, QImage::Format_ARGB32);
    logo.fill(Qt::transparent);
    {
        QPainter painter(&logo);
        // Two 24-pixel bars crossing at the centre of the 128-pixel image: a blue plus on a
        // transparent background, so the centre (64, 64) is blue.
        painter.fillRect(QRect(52, 20, 24, 88), Qt::blue);
        painter.fillRect(QRect(20, 52, 88, 24), Qt::blue);
    }
    const Date now = systemClock().now();
    icons.cache().writeIcon("github.com", *normalizeIcon(solid), now);
    icons.cache().writeIcon("site.example", *normalizeIcon(logo), now);

    QQuickWindow window;
    window.resize(380, 660);
    QQmlComponent component(&engine_, QUrl(QStringLiteral("qrc:/Tallowin/AccountListView.qml")));
    std::unique_ptr<QObject> object(component.createWithInitialProperties(
        {{QStringLiteral("store"), QVariant::fromValue(&store)},
         {QStringLiteral("icons"), QVariant::fromValue(&icons)}}));
    ASSERT_TRUE(object) << component.errorString().toStdString();
    auto* view = qobject_cast<QQuickItem*>(object.get());
    view->setParentItem(window.contentItem());
    view->setSize(QSizeF(380, 660));
    window.show();
    QCoreApplication::processEvents();
    // One frame is grabbed, and every pixel check below reads from that same frame.
    const QImage frame = window.grabWindow();
    expectNoWarnings("service icons");

    // The visual tree: delegates are items of the list, not QObject children of the view.
    std::vector<ServiceIconItem*> tiles;
    const std::function<void(QQuickItem*)> collect = [&](QQuickItem* item) {
        if (auto* tile = qobject_cast<ServiceIconItem*>(item); tile && tile->hasImage()) {
            tiles.push_back(tile);
        }
        for (QQuickItem* child : item->childItems()) {
            collect(child);
        }
    };
    collect(view);
    ASSERT_EQ(tiles.size(), 2u); // the bank has no icon: its monogram shows
    // Scene coordinates are logical, so they are multiplied by the frame's device pixel ratio. For
    // example, a scene x of 102 at a ratio of 2 reads frame pixel 204.
    const double scale = frame.devicePixelRatio();
    const auto pixel = [&](ServiceIconItem* tile, double x, double y) {
        const QPointF at = tile->mapToScene(QPointF(x * tile->width(), y * tile->height()));
        return frame.pixelColor(
            QPoint(static_cast<int>(at.x() * scale), static_cast<int>(at.y() * scale)));
    };
    for (ServiceIconItem* tile : tiles) {
        // A full-bleed tile is red right to its edge at 5% of its width. An inset tile is still
        // white at 7%, with the blue logo at its centre.
        if (tile->fullBleed()) {
            EXPECT_EQ(pixel(tile, 0.05, 0.5), QColor(Qt::red)); // to the edge
            EXPECT_EQ(pixel(tile, 0.5, 0.5), QColor(Qt::red));
        } else {
            EXPECT_EQ(pixel(tile, 0.07, 0.5), QColor(Qt::white)); // the inset margin
            EXPECT_EQ(pixel(tile, 0.5, 0.5), QColor(Qt::blue));
        }
    }
    // With one solid icon and one transparent logo, exactly one of the two tiles must be
    // full-bleed.
    EXPECT_NE(tiles[0]->fullBleed(), tiles[1]->fullBleed());
}

} // namespace
} // namespace tallowin

// Under AddressSanitizer: Qt's libraries keep no frame pointers, so the fast unwinder stops in
// them, and the suppressions of Qt Quick's image caches (cmake/SanitizerDefaults.cpp) would not
// see the frames they name. These screens are few: the slow unwinder costs little here.
extern "C" const char* __asan_default_options() {
    // Turns off the fast unwinder, so AddressSanitizer's stack traces reach the Qt Quick frames
    // that the suppressions name.
    return "fast_unwind_on_malloc=0";
}

int main(int argc, char** argv) {
    tallowin::initializeCryptoLibrary();
    // Google Test removes its own flags from argv before the application object sees it.
    testing::InitGoogleTest(&argc, argv);
    // Platform and scene-graph backend must be set before QGuiApplication is constructed, since
    // the platform is chosen then. The style is also set before any QML is loaded.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    qputenv("QT_QUICK_BACKEND", "software");
    QQuickStyle::setStyle(QStringLiteral("Fusion"));
    // The application object lives for the whole test run, and every test's engine and windows
    // depend on it.
    QGuiApplication app(argc, argv);
    return RUN_ALL_TESTS();
}
