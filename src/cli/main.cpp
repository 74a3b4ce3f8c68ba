// SPDX-License-Identifier: GPL-3.0-or-later
// tallowin-cli: the vault from a terminal or a script.
#include "cli/CommandSupport.h"
#include "cli/Commands.h"
#include "core/CoreDumps.h"
#include "core/CryptoLibrary.h"

#include <QCoreApplication>
#include <QCoroTask>
#include <QTimer>
#include <iostream>

namespace {

QCoro::Task<> runAndQuit(std::vector<std::string> arguments) {
    const int status =
        co_await tallowin::runCommandLine(std::move(arguments), std::cout, std::cerr);
    std::cout.flush();
    QCoreApplication::exit(status);
}

} // namespace

int main(int argc, char** argv) {
    // Vault keys and passwords pass through this process.
    tallowin::disableCoreDumps();
    tallowin::initializeCryptoLibrary();
    std::vector<std::string> arguments(argv + 1, argv + argc);
    tallowin::setInvokedProgram(argc > 0 ? argv[0] : "");
    QCoreApplication application(argc, argv);
    // Started from the event loop, so that a command that ends at once still quits it.
    QTimer::singleShot(0, &application, [&arguments] { runAndQuit(std::move(arguments)); });
    return QCoreApplication::exec();
}
