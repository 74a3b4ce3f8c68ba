// SPDX-License-Identifier: GPL-3.0-or-later
// The real logind and screen-saver listener against python3-dbusmock services on private
// buses: a logind on a "system" bus, three screen savers on a "session" bus.

#include "EventLoop.h"
#include "MockBus.h"
#include "StoreFixture.h"
#include "TempFolder.h"
#include "UnlockSessionProbe.h"
#include "app/desktop/AutoLock.h"
#include "app/desktop/LogindSessionEvents.h"
#include "app/desktop/Updater.h"

#include <QDBusArgument>
#include <QSignalSpy>
#include <algorithm>
#include <functional>
#include <gtest/gtest.h>
#include <memory>
#include <unistd.h>

namespace tallowin::test {
namespace {

// c7 and c8 match the two sessions added to the logind mock in SetUpTestSuite. c7 is this
// process's session and c8 belongs to someone else.
const QString kLogind = QStringLiteral("org.freedesktop.login1");
const QString kLogindPath = QStringLiteral("/org/freedesktop/login1");
const QString kManager = QStringLiteral("org.freedesktop.login1.Manager");
const QString kSessionInterface = QStringLiteral("org.freedesktop.login1.Session");
const QString kMockInterface = QStringLiteral("org.freedesktop.DBus.Mock");
const QString kOurSession = QStringLiteral("/org/freedesktop/login1/session/c7");
const QString kOtherSession = QStringLiteral("/org/freedesktop/login1/session/c8");

// Two private buses. "system" hosts logind and "session" hosts the screen savers.
struct Buses {
    std::unique_ptr<MockBus> system;
    std::unique_ptr<MockBus> session;
};

/// Started once for the suite; each test makes its own listener.
Buses* buses = nullptr;
// The reason suite setup stopped, reported by each test's SetUp when buses stayed null.
std::string setUpProblem;

// The check is non-fatal, so a failed emit is recorded but the test keeps running to its own
// checks.
void expectReply(const QDBusMessage& reply) {
    EXPECT_NE(reply.type(), QDBusMessage::ErrorMessage) << reply.errorMessage().toStdString();
}

/// The inhibitors logind holds now (each dropped once its descriptor is closed).
int inhibitors() {
    // Returns -1 when logind cannot be asked, so comparisons with 0 or 1 fail instead of passing
    // by accident. Each inhibitor found must be a sleep delay.
    const QDBusMessage reply =
        buses->system->call(kLogind, kLogindPath, kManager, "ListInhibitors");
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty()) {
        return -1;
    }
    const auto list = reply.arguments().at(0).value<QDBusArgument>();
    int count = 0;
    list.beginArray();
    while (!list.atEnd()) {
        QString what, who, why, mode;
        quint32 uid = 0, pid = 0;
        list.beginStructure();
        list >> what >> who >> why >> mode >> uid >> pid;
        list.endStructure();
        EXPECT_EQ(what, "sleep");
        EXPECT_EQ(mode, "delay");
        ++count;
    }
    list.endArray();
    return count;
}

// Emits logind's PrepareForSleep: true before sleeping, false on resume.
void prepareForSleep(bool start) {
    expectReply(
        buses->system->emitSignal(kLogind, kLogindPath, kManager, "PrepareForSleep", "b", {start}));
}

// Emits Lock on the given session object. Only the lock for our session (c7) should lock the
// vault.
void sessionLock(const QString& session) {
    expectReply(buses->system->emitSignal(kLogind, session, kSessionInterface, "Lock", "", {}));
}

// Changes the Active property of our session through dbusmock's UpdateProperties, which the
// listener sees as a property change.
void setSessionActive(bool active) {
    expectReply(buses->system->call(kLogind, kOurSession, kMockInterface, "UpdateProperties",
                                    {kSessionInterface, QVariantMap{{"Active", active}}}));
}

void screenSaverActive(const QString& name, bool active) {
    // The object path follows the service name, for example "org.gnome.ScreenSaver" becomes
    // "/org/gnome/ScreenSaver". The interface name is the service name too.
    const QString path = QLatin1Char('/') + QString(name).replace(QLatin1Char('.'), '/');
    expectReply(buses->session->emitSignal(name, path, name, "ActiveChanged", "b", {active}));
}

// The gnome entry comes from dbusmock's gnome_screensaver template. The freedesktop and xfce ones
// are started as plain mocks at the suite setup.
const QString kScreenSavers[] = {"org.freedesktop.ScreenSaver", "org.gnome.ScreenSaver",
                                 "org.xfce.ScreenSaver"};

class LogindSessionEventsTest : public ::testing::Test {
protected:
    // Runs once for the suite. On any failure it records the reason and leaves buses null, so
    // every test's SetUp skips or fails with that reason.
    static void SetUpTestSuite() {
        if (!dbusmockAvailable()) {
            setUpProblem = "python3-dbusmock is not installed";
            return;
        }
        auto started = std::make_unique<Buses>();
        started->system = std::make_unique<MockBus>("test-system");
        started->session = std::make_unique<MockBus>("test-session");
        std::string problem;
        // logind goes on the bus posing as the system bus (true), and the screen savers on the one
        // posing as the session bus.
        bool up = started->system->startMock({"--template", "logind"}, kLogind, true, problem);
        up = up && started->session->startMock({"--template", "gnome_screensaver"},
                                               "org.gnome.ScreenSaver", false, problem);
        for (const QString& saver : {kScreenSavers[0], kScreenSavers[2]}) {
            const std::string name = saver.toStdString();
            std::string path = "/" + name;
            std::replace(path.begin(), path.end(), '.', '/');
            // The short-circuit stops starting mocks after the first failure, so problem holds the
            // first reason only.
            up = up && started->session->startMock({name, path, name}, saver, false, problem);
        }
        if (!up) {
            setUpProblem = problem;
            return;
        }
        // This process's session (found by its process id), and another user's.
        const auto uid = static_cast<quint32>(::getuid());
        const QDBusMessage replies[] = {
            started->system->call(kLogind, kLogindPath, kMockInterface, "AddSession",
                                  {"c8", "seat0", uid + 1, "someone", false}),
            started->system->call(kLogind, kLogindPath, kMockInterface, "AddSession",
                                  {"c7", "seat0", uid, "tester", true}),
            started->system->call(kLogind, kLogindPath, kMockInterface, "AddMethod",
                                  {kManager, "GetSessionByPID", "u", "o",
                                   QStringLiteral("ret = '%1'").arg(kOurSession)}),
        };
        for (const QDBusMessage& reply : replies) {
            if (reply.type() == QDBusMessage::ErrorMessage) {
                setUpProblem = reply.errorMessage().toStdString();
                return;
            }
        }
        // Released only when every step succeeded. On the early returns, the unique_ptr stops the
        // buses already started.
        buses = started.release();
    }

    static void TearDownTestSuite() {
        delete buses;
        buses = nullptr;
    }

    // With no buses, the test skips only when dbusmock is missing and not required. If dbusmock is
    // present, or is required, a failed start is a real failure.
    void SetUp() override {
        if (!buses) {
            if (!dbusmockAvailable() && !testsupport::secretServiceRequired()) {
                GTEST_SKIP() << setUpProblem;
            }
            FAIL() << "the mock buses did not start: " << setUpProblem;
        }
        // Each test gets a fresh listener on the shared buses, so no state carries over between
        // tests.
        events_ = std::make_unique<LogindSessionEvents>(buses->system->connection(),
                                                        buses->session->connection());
    }

    /// Starts the listener and waits until it watches the session and holds a sleep delay.
    void startListening() {
        // Starting is asynchronous. The wait ends only when the session path is known, the
        // listener says it holds the delay, and logind lists exactly one inhibitor.
        events_->start();
        ASSERT_TRUE(processEventsUntil([&] {
            return !events_->sessionPath().isEmpty() && events_->holdsSleepDelay() &&
                   inhibitors() == 1;
        })) << "inhibitors: "
            << inhibitors();
        EXPECT_EQ(events_->sessionPath(), kOurSession);
    }

    std::unique_ptr<LogindSessionEvents> events_;
};

// Passes if any recorded GetSessionByPID call had this process's pid as its only argument.
TEST_F(LogindSessionEventsTest, AsksLogindForTheSessionOfThisProcess) {
    startListening();
    const QDBusMessage calls = buses->system->call(kLogind, kLogindPath, kMockInterface,
                                                   "GetMethodCalls", {"GetSessionByPID"});
    ASSERT_EQ(calls.type(), QDBusMessage::ReplyMessage) << calls.errorMessage().toStdString();
    const auto list = calls.arguments().at(0).value<QDBusArgument>();
    bool askedForUs = false;
    list.beginArray();
    while (!list.atEnd()) {
        quint64 time = 0;
        QVariantList arguments;
        list.beginStructure();
        list >> time >> arguments;
        list.endStructure();
        askedForUs = askedForUs || (arguments.size() == 1 &&
                                    arguments.at(0).toUInt() == static_cast<uint>(::getpid()));
    }
    list.endArray();
    EXPECT_TRUE(askedForUs);
}

// Two signals from one service. The first is harmless and the second must lock.
struct SignalCase {
    const char* name;
    std::function<void()> ignored; ///< sent first: must not lock
    std::function<void()> locking; ///< sent next by the same service: locks
};

// For example, Lock on c8 is ignored and Lock on c7 locks. Active=true is ignored and Active=false
// locks. A screen saver going inactive is ignored and one going active locks.
const SignalCase kSignals[] = {
    // A resume without a sleep before it only keeps the delay already held.
    {"PrepareForSleep", [] { prepareForSleep(false); }, [] { prepareForSleep(true); }},
    {"Session Lock", [] { sessionLock(kOtherSession); }, [] { sessionLock(kOurSession); }},
    {"Session Active", [] { setSessionActive(true); }, [] { setSessionActive(false); }},
    {"org.freedesktop.ScreenSaver", [] { screenSaverActive(kScreenSavers[0], false); },
     [] { screenSaverActive(kScreenSavers[0], true); }},
    {"org.gnome.ScreenSaver", [] { screenSaverActive(kScreenSavers[1], false); },
     [] { screenSaverActive(kScreenSavers[1], true); }},
    {"org.xfce.ScreenSaver", [] { screenSaverActive(kScreenSavers[2], false); },
     [] { screenSaverActive(kScreenSavers[2], true); }},
};

// A single AutoLock is installed with no store before listening starts. Each case then installs
// its own store on the same listener.
TEST_F(LogindSessionEventsTest, EachSignalLocksTheVaultAndEndsTheSession) {
    TempFolder folder;
    AutoLock autoLock(*events_);
    autoLock.install(nullptr);
    ASSERT_NO_FATAL_FAILURE(startListening());
    QSignalSpy sleeps(events_.get(), &SessionEvents::willSleep);
    QSignalSpy switches(events_.get(), &SessionEvents::sessionResignedActive);
    QSignalSpy locks(events_.get(), &SessionEvents::screenLocked);
    // The total of all three spies, so each case can check that exactly one event came out of its
    // pair of signals.
    const auto eventCount = [&] { return sleeps.count() + switches.count() + locks.count(); };

    for (const SignalCase& signal : kSignals) {
        SCOPED_TRACE(signal.name);
        Device device(folder.path() / signal.name, folder.path() / "sync" / signal.name, "Laptop");
        VaultStore& store = device.createVault();
        ASSERT_TRUE(hasUnlockSession(device.keychain()));
        autoLock.install(&store);
        const int before = eventCount();

        signal.ignored();
        signal.locking();

        EXPECT_TRUE(processEventsUntil([&] {
            return store.phase() == Phase{Phase::locked} && !hasUnlockSession(device.keychain());
        }));
        // The ignored signal came first, so it has been seen and gave nothing.
        EXPECT_EQ(eventCount() - before, 1);
        // Only the sleep case emits willSleep. After locking, the delay must be dropped in logind
        // and taken again on resume. Clearing the spy keeps later cases out of this branch.
        if (sleeps.count() > 0) {
            // Locked: the delay is given back so the machine sleeps, and taken on resume.
            EXPECT_TRUE(processEventsUntil(
                [&] { return !events_->holdsSleepDelay() && inhibitors() == 0; }));
            prepareForSleep(false);
            EXPECT_TRUE(processEventsUntil(
                [&] { return events_->holdsSleepDelay() && inhibitors() == 1; }));
            sleeps.clear();
        }
        device.closeStore();
    }
}

// With nothing to lock, the listener still gives the delay back on PrepareForSleep(true) and takes
// a new one on resume.
TEST_F(LogindSessionEventsTest, SleepWithNobodyListeningIsNotHeldBack) {
    ASSERT_NO_FATAL_FAILURE(startListening());
    prepareForSleep(true);
    EXPECT_TRUE(
        processEventsUntil([&] { return !events_->holdsSleepDelay() && inhibitors() == 0; }));
    prepareForSleep(false);
    EXPECT_TRUE(
        processEventsUntil([&] { return events_->holdsSleepDelay() && inhibitors() == 1; }));
}

// Starting twice must be harmless. waitingForAnswers turns false once every request has come back,
// errors included.
TEST_F(LogindSessionEventsTest, NoServicesOnTheBusesGiveNoEventsAndNoFailure) {
    // The session bus has no logind, the system bus no screen savers.
    LogindSessionEvents crossed(buses->session->connection(), buses->system->connection());
    QSignalSpy sleeps(&crossed, &SessionEvents::willSleep);
    crossed.start();
    crossed.start();
    ASSERT_TRUE(processEventsUntil([&] { return !crossed.waitingForAnswers(); }));
    EXPECT_FALSE(crossed.holdsSleepDelay());
    EXPECT_TRUE(crossed.sessionPath().isEmpty());
    // Releasing a delay that was never taken must not emit anything.
    crossed.releaseSleepDelay();
    EXPECT_EQ(sleeps.count(), 0);
}

// Connections under a name that was never connected reach no bus. The listener must start, release
// and report no session without failing.
TEST(LogindSessionEventsWithoutBus, StartsAndStaysQuiet) {
    // Buses that cannot be reached, as in a container.
    LogindSessionEvents events(QDBusConnection(QStringLiteral("no-such-bus")),
                               QDBusConnection(QStringLiteral("no-such-bus")));
    events.start();
    events.releaseSleepDelay();
    EXPECT_FALSE(events.holdsSleepDelay());
    EXPECT_TRUE(events.sessionPath().isEmpty());
}

// The default constructor uses the process buses, so pointing both addresses at sockets that do
// not exist makes every connection fail. stderr is captured to show that neither the listener nor
// the updater prints warnings.
TEST(LogindSessionEventsWithoutBus, MissingProcessBusesAreQuiet) {
    // Nothing else in this process uses its own buses, so these addresses are the ones used.
    qputenv("DBUS_SYSTEM_BUS_ADDRESS", "unix:path=/nonexistent/system_bus_socket");
    qputenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/session_bus_socket");
    testing::internal::CaptureStderr();
    {
        LogindSessionEvents events;
        events.start();
        const auto updater = makePackageKitUpdater(QStringLiteral("/usr/bin/tallowin"));
        EXPECT_TRUE(processEventsUntil([&] { return !events.waitingForAnswers(); }));
        EXPECT_FALSE(updater->canCheck());
        updater->checkForUpdates();
    }
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
}

} // namespace
} // namespace tallowin::test
