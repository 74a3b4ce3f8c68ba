// SPDX-License-Identifier: GPL-3.0-or-later
// tallowin-cli against a real Secret Service: the unlock session it writes is the one the
// browser's native-messaging host takes the vault key from.
#include "SecretServiceTest.h"
#include "Subprocess.h"
#include "browser/NativeMessaging.h"
#include "core/FileIO.h"
#include "core/SharedDefaults.h"
#include "platform/SyncFolderCloudDrive.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <map>

namespace tallowin {
namespace {

using testing::HasSubstr;
using testsupport::CommandResult;

// Runs the built tallowin-cli binary, and the native-messaging host where that is built, as
// subprocesses against the test's Secret Service session. It checks that the session left by
// `init` and `unlock` is what later commands and the host read the vault key from, and that a
// password typed for one command leaves none. `cli` puts the binary path in front of the arguments
// and runs it with the session's environment and the time limit below. `ok` also expects a zero
// exit and returns standard output. `askHost` frames one JSON request as the host's standard input
// and reads back one framed reply. Each test builds its own vault with `init` first.
constexpr std::string_view kMaster = "master password A\n";
// Upper bound on every subprocess run, for both the CLI and the host.
constexpr std::chrono::seconds kTimeout{120};
// The issuer and label in this link, GitHub and octo, are what the `code github` search and the
// host's account reply are checked against.
const std::string kGitHub = "otpauth://totp/GitHub:octo?secret=JBFHX9CSUMMI2IFV&issuer=GitHub";

class CliSessionTest : public testsupport::SecretServiceTest {
protected:
    // Takes the vector by value so the binary path can go in front without touching the caller's
    // list. The result comes back whatever the exit code, for tests that expect a failure.
    CommandResult cli(std::vector<std::string> arguments, std::string_view input = {}) {
        arguments.insert(arguments.begin(), TALLOWIN_CLI);
        return testsupport::runCommand(arguments, session().environment(), input, kTimeout);
    }

    std::string ok(std::vector<std::string> arguments, std::string_view input = {}) {
        const CommandResult result = cli(arguments, input);
        // A non-zero exit is recorded but does not end the test, so the output is still returned
        // and compared.
        EXPECT_TRUE(result.succeeded())
            << arguments.front() << " exited with " << result.exitCode << ": " << result.errors;
        return result.output;
    }

#ifdef TALLOWIN_CHROME_HOST
    // One request to the native-messaging host, as a browser sends it; its one reply.
    Json askHost(const Json& request) {
        // The request is framed in memory exactly as it will reach the host's standard input.
        StringSink framed;
        EXPECT_TRUE(writeMessage(framed, request));
        // The extension origin is the host's only argument. The host gets the same session
        // environment as the CLI, so it sees the same unlock session.
        const CommandResult result =
            testsupport::runCommand({TALLOWIN_CHROME_HOST, "chrome-extension://tallowin-test/"},
                                    session().environment(), framed.bytes(), kTimeout);
        MemorySource replies(result.output);
        // A missing or unreadable reply becomes an empty Json, so the checks that follow fail and
        // print it instead of crashing.
        return readMessage(replies).value_or(Json());
    }
#endif
};

TEST_F(CliSessionTest, UnlockWritesTheSessionThatSparesPasswordsAndServesTheBrowserHost) {
    // init asks for the new master password twice, once to confirm, so the same line is sent
    // twice.
    EXPECT_THAT(ok({"init", "--password-stdin"}, std::string(kMaster) + std::string(kMaster)),
                HasSubstr("Created the vault"));
    // init keeps its session, as creating a vault in the application does.
    EXPECT_EQ(ok({"add", kGitHub}), "Added 1 account\n");
    EXPECT_EQ(ok({"lock"}), "Locked.\n");
    EXPECT_THAT(ok({"status"}), HasSubstr("State:        locked\n"));

    // A password typed for one command leaves no session behind.
    EXPECT_THAT(ok({"code", "--password-stdin", "github"}, kMaster),
                testing::MatchesRegex("[0-9]{6}\n"));
    EXPECT_THAT(ok({"status"}), HasSubstr("State:        locked\n"));
#ifdef TALLOWIN_CHROME_HOST
    // With no session, the host answers with the locked error instead of accounts.
    const Json locked = askHost({{"type", "accounts"}, {"host", "github.com"}});
    EXPECT_EQ(locked.value("error", ""), "locked") << locked.dump();
#endif

    // Only unlock creates the session; its reply states how long the session lasts.
    EXPECT_EQ(ok({"unlock", "--password-stdin"}, kMaster), "Unlocked for 12 hours.\n");
    EXPECT_THAT(ok({"status"}), HasSubstr("State:        unlocked (unlock session)\n"));
    // No password and no --password-stdin: the code can only come from the session.
    EXPECT_THAT(ok({"code", "github"}), testing::MatchesRegex("[0-9]{6}\n"));

#ifdef TALLOWIN_CHROME_HOST
    // A full URL this time, not a bare host, and it is still matched to the one GitHub account
    // with a positive score.
    const Json reply = askHost({{"type", "accounts"}, {"host", "https://github.com/login"}});
    ASSERT_EQ(reply.value("ok", false), true) << reply.dump();
    ASSERT_EQ(reply["accounts"].size(), 1u) << reply.dump();
    const Json& account = reply["accounts"][0];
    EXPECT_EQ(account.value("issuer", ""), "GitHub");
    EXPECT_EQ(account.value("label", ""), "octo");
    EXPECT_GT(account.value("score", 0), 0);
    EXPECT_EQ(account["codes"].size(), 20u);

    // A site the extension learned joins the account's websites at the next sync pass.
    const Json remembered = askHost(
        {{"type", "remember"}, {"host", "https://login.example.org/"}, {"id", account["id"]}});
    // The remember reply carries nothing beyond ok.
    EXPECT_EQ(remembered, Json({{"ok", true}}));
    // example.org is in neither the issuer nor the label, so the filter can only find the account
    // through the website the host just remembered.
    const Json found = Json::parse(ok({"list", "--json", "example.org"}), nullptr, false);
    ASSERT_EQ(found.size(), 1u) << found.dump();
    EXPECT_EQ(found[0]["id"], account["id"]);
#else
    // GTEST_SKIP returns from the test, so the lock check below runs only when the host is built.
    GTEST_SKIP() << "the native-messaging host isn't built here";
#endif

    EXPECT_EQ(ok({"lock"}), "Locked.\n");
    // An empty standard input gives no password line. With the session gone there is nothing to
    // open the vault with, so the command exits 1.
    const CommandResult afterLock = cli({"list", "--password-stdin"}, "");
    EXPECT_EQ(afterLock.exitCode, 1) << "the session is gone, so the password is asked for";
}

// Every file under `folder` with its size and modification time.
std::map<std::string, std::pair<std::uintmax_t, std::filesystem::file_time_type>>
treeOf(const std::filesystem::path& folder) {
    // Keyed by native path, so two snapshots compare entry by entry as whole maps.
    std::map<std::string, std::pair<std::uintmax_t, std::filesystem::file_time_type>> tree;
    // Folders are recorded with size 0, so for them only the modification time counts.
    for (const auto& entry : std::filesystem::recursive_directory_iterator(folder)) {
        tree[entry.path().native()] = {entry.is_regular_file() ? entry.file_size() : 0,
                                       entry.last_write_time()};
    }
    return tree;
}

TEST_F(CliSessionTest, ScriptLinesAreTheSameWithAndWithoutASessionAndStatusWritesNothing) {
    const std::string master(kMaster);
    ok({"init", "--password-stdin"}, master + master);
    ok({"add", kGitHub});
    // The vault's data folder under the test home, where the CLI keeps it.
    const std::filesystem::path data = session().home() / ".local" / "share" / "Tallowin";
    const std::filesystem::path vault = data / "vault.tlwvault";

    // The master password comes first also when the session would spare it, so the backup
    // gets the backup's password either way.
    const std::string lines = master + "backup password 1\nbackup password 1\n";
    // The first pass runs while init's session is still live. The lock at the end of it makes the
    // second pass run without one, on identical input.
    for (const char* name : {"with-session.tlw", "without-session.tlw"}) {
        const std::filesystem::path backup = session().home() / name;
        EXPECT_EQ(ok({"export-backup", "--password-stdin", backup.native()}, lines),
                  "Exported 1 accounts.\nSaved as " + backup.native() + "\n");
        // Importing a backup of the same vault adds nothing. The "already in Tallowin" count shows
        // the backup was read back with the backup password.
        EXPECT_EQ(
            ok({"import", "--password-stdin", backup.native()}, master + "backup password 1\n"),
            backup.native() + ": 1 already in Tallowin\n");
        ok({"lock"});
    }
    EXPECT_EQ(ok({"unlock", "--password-stdin"}, master), "Unlocked for 12 hours.\n");
    // With a session live, a typed password is still checked, and a wrong one is refused rather
    // than ignored.
    const CommandResult wrong = cli({"list", "--password-stdin"}, "wrong password\n");
    EXPECT_EQ(wrong.exitCode, 1);
    EXPECT_EQ(wrong.errors, "Incorrect password. Please try again.\n");

    // status reads: a sync folder set but not yet used stays empty, and the vault untouched.
    const std::filesystem::path folder = session().home() / "Sync";
    std::filesystem::create_directory(folder);
    SharedDefaults defaults(session().home() / ".config" / "Tallowin" / "settings.json");
    // setString, like the file helpers, returns a falsy value on success.
    ASSERT_FALSE(defaults.setString(kSyncFolderSettingKey, folder.native()));
    // Snapshot of the data folder, the same path as `data`, taken before status runs.
    const auto before = treeOf(session().home() / ".local" / "share" / "Tallowin");
    EXPECT_THAT(ok({"status"}),
                testing::StartsWith("Vault:        " + vault.native() +
                                    "\nState:        unlocked (unlock session)\n"
                                    "Sync folder:  " +
                                    folder.native() + "\nAccounts:     1\nLast saved:   "));
    // The same sizes and modification times afterwards: status read the vault but wrote nothing.
    EXPECT_EQ(treeOf(data), before);
    // Setting the sync folder alone puts nothing in it until something is synced.
    EXPECT_TRUE(std::filesystem::is_empty(folder));
}

TEST_F(CliSessionTest, ADamagedPayloadWithAValidSessionIsAnError) {
    const std::string master(kMaster);
    ok({"init", "--password-stdin"}, master + master);
    ok({"add", kGitHub});
    const std::filesystem::path vault =
        session().home() / ".local" / "share" / "Tallowin" / "vault.tlwvault";
    Bytes bytes;
    // readFile and writeFileAtomically return a falsy error on success, hence ASSERT_FALSE.
    ASSERT_FALSE(readFile(vault, bytes, kMaxVaultFileBytes));
    std::string text = toString(bytes);
    // The marker `"payload":"` is 11 characters long, so the character changed below is the 21st
    // of the payload value.
    const auto payload = text.find("\"payload\":\"");
    ASSERT_NE(payload, std::string::npos);
    char& c = text[payload + 11 + 20];
    // Swapping A and B keeps the file well formed while changing the sealed bytes, so only the
    // contents check can catch it.
    c = c == 'A' ? 'B' : 'A';
    ASSERT_FALSE(writeFileAtomically(vault, toBytes(text)));

    // Listings and code lookups, whether the search would match or not, all fail with the same
    // message and no output.
    for (const std::vector<std::string>& command : std::vector<std::vector<std::string>>{
             {"list"}, {"list", "--json"}, {"code", "s1"}, {"code", "github"}}) {
        const CommandResult result = cli(command);
        EXPECT_EQ(result.exitCode, 1) << command.back();
        EXPECT_EQ(result.output, "") << command.back();
        EXPECT_EQ(result.errors, "The vault file is damaged or was modified.\n") << command.back();
    }
    // status still succeeds and reports the accounts as unreadable instead of failing.
    EXPECT_THAT(ok({"status"}), HasSubstr("Accounts:     unreadable (damaged or modified)\n"));
}

} // namespace
} // namespace tallowin
