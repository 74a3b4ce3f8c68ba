// SPDX-License-Identifier: GPL-3.0-or-later
#include "MockBus.h"

#include "EventLoop.h"

#include <QDBusConnectionInterface>
#include <fstream>
#include <sstream>

namespace tallowin::test {
namespace {

// The same interpreter is used to probe for dbusmock and to run the mocks.
constexpr const char* kPython = "/usr/bin/python3";
const QString kMockInterface = QStringLiteral("org.freedesktop.DBus.Mock");

// Reads a whole text file. Here it quotes a mock's log into the failure reason.
std::string contentsOf(const std::filesystem::path& path) {
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

} // namespace

// dbusmock counts as available when the interpreter can import it and exits successfully.
bool dbusmockAvailable() {
    const auto result =
        testsupport::runCommand({kPython, "-c", "import dbusmock"}, Environment::current());
    return result.succeeded();
}

// The secret-service helper is used only for its private dbus-daemon. The keyring is not started
// and the bus address is not exported into this process. The connection is registered under
// connectionName_, so each MockBus needs a distinct name.
MockBus::MockBus(QString connectionName) : connectionName_(std::move(connectionName)) {
    testsupport::SecretServiceSession::Options options;
    options.startKeyring = false;
    options.exportBusAddress = false;
    session_ = std::make_unique<testsupport::SecretServiceSession>(options);
    QDBusConnection::connectToBus(QString::fromStdString(session_->busAddress()), connectionName_);
}

// The Qt connection is dropped first. The mock processes stop next, and only then the daemon under
// them.
MockBus::~MockBus() {
    QDBusConnection::disconnectFromBus(connectionName_);
    mocks_.clear(); // before the bus goes
    session_.reset();
}

// Looks up the named connection opened in the constructor.
QDBusConnection MockBus::connection() const {
    return QDBusConnection(connectionName_);
}

bool MockBus::startMock(const std::vector<std::string>& arguments, const QString& busName,
                        bool system, std::string& problem) {
    Environment environment = session_->environment();
    // Pointing the system bus address at this private bus makes a --system mock register here
    // rather than on the machine's bus.
    environment.set("DBUS_SYSTEM_BUS_ADDRESS", session_->busAddress());
    std::vector<std::string> argv{kPython, "-m", "dbusmock", system ? "--system" : "--session"};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    // Each mock logs to its own file, numbered by how many came before: mock-0.log, mock-1.log,
    // and so on.
    const auto log = session_->root() / ("mock-" + std::to_string(mocks_.size()) + ".log");
    mocks_.push_back(std::make_unique<testsupport::ChildProcess>(
        argv, environment, testsupport::ChildProcess::Options{false, false, log}));
    testsupport::ChildProcess& mock = *mocks_.back();
    QDBusConnectionInterface* bus = connection().interface();
    // Polls for up to 20 seconds and stops early if the mock process exits.
    const bool up = processEventsUntil(
        [&] { return !mock.running() || bus->isServiceRegistered(busName).value(); },
        std::chrono::seconds(20));
    // Fails on a timeout, and also when the name showed up but the process has since exited.
    if (!up || !mock.running()) {
        problem += "dbusmock for " + busName.toStdString() + " did not start: " + contentsOf(log);
        return false;
    }
    return true;
}

QDBusMessage MockBus::call(const QString& service, const QString& path, const QString& interface,
                           const QString& method, const QVariantList& arguments) const {
    QDBusMessage message = QDBusMessage::createMethodCall(service, path, interface, method);
    message.setArguments(arguments);
    // Waits up to 10 seconds (10'000 ms) for the reply. An error reply is returned rather than
    // thrown.
    return connection().call(message, QDBus::Block, 10'000);
}

// The signal is emitted by the mock object itself, through its EmitSignal method on the Mock
// interface.
QDBusMessage MockBus::emitSignal(const QString& service, const QString& path,
                                 const QString& interface, const QString& name,
                                 const QString& signature, const QVariantList& arguments) const {
    // A QVariantList goes out as "av": each argument in a variant of its own.
    return call(service, path, kMockInterface, QStringLiteral("EmitSignal"),
                {interface, name, signature, QVariant::fromValue(arguments)});
}

} // namespace tallowin::test
