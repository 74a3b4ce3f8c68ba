// SPDX-License-Identifier: GPL-3.0-or-later
// The built command line keeps itself out of core dumps while it waits for a password.

#include "Dumpable.h"
#include "Subprocess.h"
#include "TempDirectory.h"

#include <gtest/gtest.h>

namespace tallowin {
namespace {

using namespace std::chrono_literals;

TEST(CliCoreDumps, TheCommandLineIsNotDumpableWhileItWaitsForThePassword) {
    const testsupport::TempDirectory root;
    Environment environment;
    environment.set("PATH", "/usr/bin:/bin");
    environment.set("HOME", root.path().native());
    environment.set("XDG_DATA_HOME", (root.path() / "data").native());
    environment.set("XDG_CONFIG_HOME", (root.path() / "config").native());
    environment.set("XDG_RUNTIME_DIR", root.path().native());
    // Standard input stays open and empty: the command waits for the master password.
    std::vector<std::string> command = testsupport::launcherWithoutCapabilities();
    command.insert(command.end(), {TALLOWIN_CLI, "init", "--password-stdin"});
    testsupport::ChildProcess cli(command, environment,
                                  {.pipeInput = true, .pipeOutput = false, .errorFile = {}});
    ASSERT_TRUE(testsupport::waitUntilRunning(
        cli.pid(), std::filesystem::path(TALLOWIN_CLI).filename().string(), 20s));
    EXPECT_TRUE(testsupport::becomesUndumpable(cli.pid(), 20s));
    EXPECT_TRUE(cli.running());
    cli.stop();

    // The check tells the two apart: a program that does nothing of the kind stays dumpable.
    command = testsupport::launcherWithoutCapabilities();
    command.push_back("/bin/cat");
    testsupport::ChildProcess cat(command, environment,
                                  {.pipeInput = true, .pipeOutput = false, .errorFile = {}});
    ASSERT_TRUE(testsupport::waitUntilRunning(cat.pid(), "cat", 20s));
    EXPECT_TRUE(testsupport::processIsDumpable(cat.pid()));
    cat.stop();
}

} // namespace
} // namespace tallowin
