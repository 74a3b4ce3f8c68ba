// SPDX-License-Identifier: GPL-3.0-or-later
// The built tallowin-cli, run in temporary homes with passwords on standard input.
#include "Subprocess.h"
#include "TempDirectory.h"
#include "core/Account.h"
#include "core/FileIO.h"
#include "core/VaultEnvelope.h"
#include "core/VaultJSON.h"
#include "vault/Snapshot.h"

#include <chrono>
#include <fstream>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sstream>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace tallowin {
namespace {

namespace fs = std::filesystem;
using testing::HasSubstr;
using testsupport::CommandResult;
using testsupport::TempDirectory;

// A master password is one line of standard input. Tests put further lines after it, such as a
// backup password.
constexpr std::string_view kMaster = "master password A\n";
constexpr std::string_view kOtherMaster = "master password B\n";
// A new password is given twice.
constexpr std::string_view kNewMaster = "master password A\nmaster password A\n";
// Each new password appears twice because new passwords are confirmed.
constexpr std::string_view kNewOtherMaster = "master password B\nmaster password B\n";
constexpr std::string_view kBackupPassword = "backup password 1\nbackup password 1\n";
// The timeout applies to each command run.
constexpr std::chrono::seconds kCommandTimeout{120}; // sanitizer builds are slow

const std::string kGitHub = "otpauth://totp/GitHub:octo?secret=JBFHX9CSUMMI2IFV&issuer=GitHub";
const std::string kMail = "otpauth://totp/Mail:me%40example.com?secret=KRSXG5CTMVRXEZLU";
// 8 digits and a 60-second period, used to check that options survive export and import.
const std::string kShop = "otpauth://totp/Shop:me?secret=GEZDGNBVGY3TQOJQ&digits=8&period=60";

// A user's home with its own data and settings folders, and no keyring (so there is no
// unlock session and every command asks for the master password).
class CliHome {
public:
    // Each home lives under its own temporary root, with separate home, data, config, cache and
    // runtime folders. No keyring runs in it, so every command that opens the vault reads its
    // password.
    CliHome() {
        for (const char* folder : {"home", "data", "config", "cache", "run"}) {
            fs::create_directories(root_ / folder);
        }
        // The runtime folder is set to owner-only access (rwx for the owner alone).
        fs::permissions(root_ / "run", fs::perms::owner_all);
        environment_.set("PATH", "/usr/bin:/bin");
        // C.UTF-8 so that the middle dots and typographic quotes in the messages come out as
        // UTF-8.
        environment_.set("LC_ALL", "C.UTF-8");
        environment_.set("HOME", (root_ / "home").native());
        environment_.set("XDG_DATA_HOME", (root_ / "data").native());
        environment_.set("XDG_CONFIG_HOME", (root_ / "config").native());
        environment_.set("XDG_CACHE_HOME", (root_ / "cache").native());
        environment_.set("XDG_RUNTIME_DIR", (root_ / "run").native());
    }

    [[nodiscard]] const fs::path& root() const { return root_.path(); }
    // The vault file in the data folder that the tests read, damage and copy.
    [[nodiscard]] fs::path vault() const { return root_ / "data" / "Tallowin" / "vault.tlwvault"; }

    [[nodiscard]] const Environment& environment() const { return environment_; }
    void setVariable(std::string name, std::string value) {
        environment_.set(std::move(name), std::move(value));
    }

    // Puts the built binary in front of the arguments and runs it with this home's environment.
    // `input` is its standard input.
    CommandResult run(std::vector<std::string> arguments, std::string_view input = {}) const {
        arguments.insert(arguments.begin(), TALLOWIN_CLI);
        return testsupport::runCommand(arguments, environment_, input, kCommandTimeout);
    }

    // As `run`, but bound by file modes also when the tests run as root (whose override of
    // them is dropped from the command's capabilities).
    CommandResult runBoundByModes(std::vector<std::string> arguments,
                                  std::string_view input = {}) const {
        arguments.insert(arguments.begin(), TALLOWIN_CLI);
        if (::geteuid() == 0) {
            arguments.insert(
                arguments.begin(),
                {"setpriv", "--bounding-set=-dac_override,-dac_read_search,-fowner", "--"});
        }
        return testsupport::runCommand(arguments, environment_, input, kCommandTimeout);
    }

    // A command given the passwords on standard input, expected to succeed.
    std::string ok(std::vector<std::string> arguments, std::string_view input = {}) const {
        arguments.insert(arguments.begin() + 1, "--password-stdin");
        const CommandResult result = run(arguments, input);
        EXPECT_TRUE(result.succeeded())
            << arguments.front() << " exited with " << result.exitCode << ": " << result.errors;
        return result.output;
    }

    // The accounts of `list --json` keyed by issuer and label, with their codes.
    Json list(std::string_view password = kMaster) const {
        const std::string output = ok({"list", "--json"}, password);
        return Json::parse(output, nullptr, false);
    }

private:
    TempDirectory root_;
    Environment environment_;
};

// An entry without the field gives an empty string, so the list keeps one value per entry.
std::vector<std::string> field(const Json& list, const char* name) {
    std::vector<std::string> values;
    for (const Json& entry : list) {
        values.push_back(entry.value(name, ""));
    }
    return values;
}

// Issuer, label and code of every account of both homes at one moment: the first home is
// read before and after the second, and the reading is repeated when a code changed between.
std::pair<Json, Json> codesAtOneMoment(const CliHome& first, std::string_view firstPassword,
                                       const CliHome& second, std::string_view secondPassword) {
    const auto codes = [](const Json& list) {
        Json kept = Json::array();
        for (const Json& entry : list) {
            // Only issuer, label and code are kept; secondsLeft would change between readings.
            kept.push_back({entry["issuer"], entry["label"], entry["code"]});
        }
        return kept;
    };
    for (int attempt = 0; attempt < 5; ++attempt) {
        const Json before = codes(first.list(firstPassword));
        const Json other = codes(second.list(secondPassword));
        if (codes(first.list(firstPassword)) == before) {
            return {before, other};
        }
    }
    ADD_FAILURE() << "the codes kept changing";
    return {};
}

// Returns only the permission bits, as with 0600. If stat fails, the failure is recorded and the
// zeroed struct gives 0.
unsigned modeOf(const fs::path& path) {
    struct stat info {};
    EXPECT_EQ(::stat(path.c_str(), &info), 0) << path;
    return info.st_mode & 0777;
}

TEST(CliEndToEnd, ABackupCarriesTheAccountsToAnotherHome) {
    const CliHome home;
    const std::string master(kMaster);
    EXPECT_THAT(home.ok({"init"}, kNewMaster), HasSubstr("Created the vault"));
    EXPECT_EQ(home.ok({"add", kGitHub, kMail}, master), "Added 2 accounts\n");
    // The key may be given in lower case with spaces, for example "mfrg gzdf mztw q2lk".
    EXPECT_EQ(home.ok({"add", "--issuer", "Bank", "--label", "me", "--secret",
                       "mfrg gzdf mztw q2lk", "--digits", "8", "--algorithm", "sha256"},
                      master),
              "Added 1 account\n");
    // Of three links, one is new, one duplicates GitHub and one is counter-based. The summary
    // counts each kind, separated by middle dots.
    EXPECT_EQ(home.ok({"add", kShop, kGitHub, "otpauth://hotp/X?secret=JBSWY3DP"}, master),
              "Added 1 account \u00B7 1 already in Tallowin \u00B7 1 link couldn't be read\n");

    const Json listed = home.list();
    // Accounts are listed in issuer order, and the labels follow in that same order.
    EXPECT_THAT(field(listed, "issuer"), testing::ElementsAre("Bank", "GitHub", "Mail", "Shop"));
    EXPECT_THAT(field(listed, "label"), testing::ElementsAre("me", "octo", "me@example.com", "me"));
    for (const Json& entry : listed) {
        EXPECT_THAT(entry.value("code", ""), testing::MatchesRegex("[0-9]{6,8}"));
        // Every code shows at least one second left in its period.
        EXPECT_GE(entry.value("secondsLeft", 0), 1);
        // 36 characters is the length of a textual UUID.
        EXPECT_EQ(entry.value("id", "").size(), 36u);
        EXPECT_EQ(entry.value("websites", Json()), Json::array());
    }

    const fs::path backup = home.root() / "backup.tlw";
    // The master password comes first, then the new backup password twice.
    EXPECT_EQ(home.ok({"export-backup", backup.native()}, master + std::string(kBackupPassword)),
              "Exported 4 accounts.\nSaved as " + backup.native() + "\n");
    EXPECT_EQ(modeOf(backup), 0600u);
    // The backup and the local vault are both readable only by their owner.
    EXPECT_EQ(modeOf(home.vault()), 0600u); // the local copy the browser host reads

    const CliHome other;
    const std::string otherMaster(kOtherMaster);
    other.ok({"init"}, kNewOtherMaster);
    other.ok({"add", kMail}, otherMaster);
    // The other home already has Mail, so only three accounts are added. A second import finds all
    // four present and changes nothing.
    EXPECT_EQ(other.ok({"import", backup.native()}, otherMaster + "backup password 1\n"),
              backup.native() + ": Added 3 accounts \u00B7 1 already in Tallowin\n");
    EXPECT_EQ(other.ok({"import", backup.native()}, otherMaster + "backup password 1\n"),
              backup.native() + ": 4 already in Tallowin\n");

    // Equal secrets give equal codes at the same moment, which shows the keys arrived intact.
    const auto [codes, otherCodes] = codesAtOneMoment(home, kMaster, other, kOtherMaster);
    EXPECT_EQ(codes.size(), 4u);
    EXPECT_EQ(codes, otherCodes);

    // Both export the same setup links, and say what the file holds.
    const CommandResult links = home.run({"export-links", "--password-stdin", "-"}, master);
    const CommandResult otherLinks =
        other.run({"export-links", "--password-stdin", "-"}, otherMaster);
    EXPECT_EQ(links.exitCode, 0);
    EXPECT_EQ(links.output, otherLinks.output);
    EXPECT_THAT(links.output, HasSubstr("otpauth://totp/Shop:me?secret=GEZDGNBVGY3TQOJQ"));
    EXPECT_THAT(links.errors, HasSubstr("This file contains every setup key in plain text."));
    EXPECT_THAT(links.errors, HasSubstr("Exported 4 accounts."));
}

// Refusals of state or password exit with 1, and usage errors exit with 2.
TEST(CliEndToEnd, PasswordsAndUsageErrorsGiveTheirExitStatus) {
    const CliHome home;
    const std::string master(kMaster);

    CommandResult result = home.run({"list", "--password-stdin"}, master);
    EXPECT_EQ(result.exitCode, 1);
    // The advice names the command as it was started, here the built binary's path.
    EXPECT_EQ(result.errors, "There is no vault on this device yet. Create one with \"" +
                                 std::string(TALLOWIN_CLI) + " init\".\n");

    // New passwords need 10 characters.
    result = home.run({"init", "--password-stdin"}, "too short\n");
    EXPECT_EQ(result.exitCode, 1);
    EXPECT_EQ(result.errors, "At least 10 characters\n");

    home.ok({"init"}, kNewMaster);
    result = home.run({"init", "--password-stdin"}, master);
    EXPECT_EQ(result.exitCode, 1);
    EXPECT_EQ(result.errors, "A Tallowin vault already exists on this device.\n");

    result = home.run({"code", "--password-stdin", "git"}, "wrong password\n");
    EXPECT_EQ(result.exitCode, 1);
    EXPECT_EQ(result.errors, "Incorrect password. Please try again.\n");
    EXPECT_EQ(result.output, "");

    // Empty standard input means no password, which is refused rather than treated as an empty
    // password.
    result = home.run({"list", "--password-stdin"}, "");
    EXPECT_EQ(result.exitCode, 1);
    EXPECT_EQ(result.errors, "No password on standard input.\n");

    home.ok({"add", kGitHub, kMail}, master);
    // "o" matches more than one account, so none is chosen and the candidates are listed.
    result = home.run({"code", "--password-stdin", "o"}, master);
    EXPECT_EQ(result.exitCode, 1);
    EXPECT_THAT(result.errors, HasSubstr("Several accounts match \u201Co\u201D:"));
    EXPECT_THAT(result.errors, HasSubstr("GitHub (octo)"));
    // The query is trimmed and compared without regard to case, so "  GITHUB " selects GitHub.
    EXPECT_THAT(home.ok({"code", "  GITHUB "}, master), testing::MatchesRegex("[0-9]{6}\n"));
    result = home.run({"code", "--password-stdin", "bank"}, master);
    EXPECT_EQ(result.exitCode, 1);
    EXPECT_EQ(result.errors, "No accounts match \u201Cbank\u201D\n");

    // Each of these is a usage error: exit status 2, nothing on standard output and a message on
    // standard error.
    for (const std::vector<std::string>& wrong : std::vector<std::vector<std::string>>{
             {},
             {"frobnicate"},
             {"list", "--bogus"},
             {"code"},
             {"lock", "extra"},
             {"add", "--digits", "9", "--secret", "JBSWY3DP", "--issuer", "X"},
             {"add", "--secret", "not base32!", "--issuer", "X"},
             {"sync-folder", "--off", "/tmp"}}) {
        result = home.run(wrong, master);
        EXPECT_EQ(result.exitCode, 2) << (wrong.empty() ? "" : wrong.front());
        EXPECT_EQ(result.output, "");
        EXPECT_NE(result.errors, "");
    }
    // 1, 8, 9 and 0 are outside the letters and digits a setup key may contain, and the message
    // says which are allowed.
    result = home.run({"add", "--secret", "1890", "--issuer", "X"});
    EXPECT_THAT(
        result.errors,
        HasSubstr("The setup key should only contain letters A\u2013Z and digits 2\u20137."));

    // Help goes to standard output with status 0, both for one command and for the whole tool.
    result = home.run({"code", "--help"});
    EXPECT_EQ(result.exitCode, 0);
    EXPECT_THAT(result.output, HasSubstr("Usage: tallowin-cli code QUERY"));
    result = home.run({"--help"});
    EXPECT_EQ(result.exitCode, 0);
    EXPECT_THAT(result.output, HasSubstr("restore-version"));
}

TEST(CliEndToEnd, RecentlyDeletedAndHistory) {
    const CliHome home;
    const std::string master(kMaster);
    home.ok({"init"}, kNewMaster);
    home.ok({"add", kGitHub, kMail}, master);
    const Json listed = home.list();
    ASSERT_EQ(listed.size(), 2u);
    const std::string github = listed[0]["id"];
    const std::string mail = listed[1]["id"];
    const fs::path beforeDeleting = home.root() / "before-deleting.tlwvault";
    // A copy of the vault while it still holds both accounts, to be used later as an older
    // version.
    fs::copy_file(home.vault(), beforeDeleting);

    // An account can be named by an 8-character prefix of its id. Deleting it moves it to Recently
    // Deleted for 30 days.
    EXPECT_THAT(home.ok({"delete", github.substr(0, 8)}, master),
                HasSubstr("Moved GitHub (octo) to Recently Deleted."));
    EXPECT_THAT(home.ok({"deleted"}, master),
                HasSubstr(github + "  30 days left  GitHub (octo)\n"));
    EXPECT_EQ(home.list().size(), 1u);

    // An hour-old version with both accounts, as another computer would have left it.
    const Date anHourAgo = Date::fromUnix(
        std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count() -
        3600);
    // A version file named with a time one hour back and the device name "elsewhere". Copying it
    // into History beside the vault makes it one of the vault's versions.
    const std::string name = historyFileName(anHourAgo, "elsewhere");
    fs::copy_file(beforeDeleting, home.vault().parent_path() / "History" / name);

    // Listing versions needs no password and shows the device each version came from.
    const std::string history = home.ok({"history"});
    EXPECT_THAT(history, HasSubstr("  elsewhere\n"));
    // The version shows GitHub as missing from the current vault.
    EXPECT_THAT(home.ok({"history", name}, master), HasSubstr("GitHub (octo)  [Missing now]"));
    EXPECT_EQ(home.ok({"restore-version", name}, master), "Restored 1 account\n");
    // Restoring again adds nothing. Version "1", taken from the numbered list, is the same result.
    EXPECT_EQ(home.ok({"restore-version", name}, master), "Already up to date\n");
    EXPECT_EQ(home.ok({"restore-version", "1"}, master), "Already up to date\n");
    EXPECT_EQ(home.list().size(), 2u);

    home.ok({"delete", mail}, master);
    // A 6-character prefix of the id is enough to restore.
    EXPECT_THAT(home.ok({"restore-deleted", mail.substr(0, 6)}, master),
                HasSubstr("Restored Mail"));
    home.ok({"delete", mail}, master);
    // delete-now erases the account for good, after which it can be neither listed nor restored.
    EXPECT_THAT(home.ok({"delete-now", mail}, master),
                HasSubstr("The setup key is erased from all your devices."));
    EXPECT_EQ(home.ok({"deleted"}, master), "Deleted accounts stay here for 30 days.\n");
    const CommandResult again = home.run({"restore-deleted", "--password-stdin", mail}, master);
    EXPECT_EQ(again.exitCode, 1);
    EXPECT_EQ(again.errors, "No account has the ID " + mail + ".\n");
}

TEST(CliEndToEnd, EditChangesNamesAndColourOfOneLiveAccount) {
    const CliHome home;
    const std::string master(kMaster);
    home.ok({"init"}, kNewMaster);
    home.ok({"add", kGitHub, kMail}, master);
    const Json before = home.list();
    ASSERT_EQ(before.size(), 2u);
    const std::string github = before[0]["id"];

    // The issuer is trimmed (" Git Hub\t" becomes "Git Hub"), and colour 3 is reported by its
    // palette name.
    EXPECT_EQ(home.ok({"edit", github.substr(0, 5), "--issuer", " Git Hub\t", "--label", "work",
                       "--colour", "3"},
                      master),
              "Saved Git Hub (work), colour Mint.\n");
    Json after = home.list();
    ASSERT_EQ(after.size(), 2u);
    EXPECT_EQ(after[0]["issuer"], "Git Hub");
    EXPECT_EQ(after[0]["label"], "work");
    EXPECT_EQ(after[0]["color"], 3);
    // Editing one account leaves every field of the other one as it was.
    for (const char* name : {"id", "issuer", "label", "color"}) {
        EXPECT_EQ(after[1][name], before[1][name]) << name; // the other account is untouched
    }

    // Only the options given change; "auto" gives the choice back to the name.
    EXPECT_THAT(home.ok({"edit", github, "--colour", "auto"}, master), HasSubstr("(automatic)."));
    after = home.list();
    EXPECT_TRUE(after[0]["color"].is_null());
    EXPECT_EQ(after[0]["label"], "work");

    const std::string mail = after[1]["id"];
    // Mail is deleted so that editing it shows that only live accounts can be edited.
    home.ok({"delete", mail}, master);
    struct Refused {
        std::vector<std::string> arguments;
        int exitCode;
        std::string_view message;
    };
    // Missing options, out-of-range colours and blank names are usage errors with status 2.
    // Unknown or deleted ids are refusals with status 1.
    for (const Refused& refused : std::vector<Refused>{
             {{"edit", github}, 2, "give --issuer, --label or --colour"},
             {{"edit", github, "--colour", "12"}, 2, "--colour must be a palette number"},
             {{"edit", github, "--colour", "-1"}, 2, "--colour must be a palette number"},
             {{"edit", github, "--issuer", "", "--label", " "}, 2, "an account keeps a service"},
             {{"edit", "ZZZZ", "--label", "x"}, 1, "No account has the ID ZZZZ."},
             {{"edit", mail, "--label", "x"}, 1, "No account has the ID"}}) {
        std::vector<std::string> arguments = refused.arguments;
        arguments.insert(arguments.begin() + 1, "--password-stdin");
        const CommandResult result = home.run(arguments, master);
        EXPECT_EQ(result.exitCode, refused.exitCode) << arguments.back();
        EXPECT_THAT(result.errors, HasSubstr(std::string(refused.message))) << arguments.back();
    }
    after = home.list();
    ASSERT_EQ(after.size(), 1u);
    EXPECT_EQ(after[0]["issuer"], "Git Hub");
    EXPECT_EQ(after[0]["label"], "work");
}

TEST(CliEndToEnd, TwoHomesOnOneSyncFolderConverge) {
    const TempDirectory syncFolder;
    const CliHome first;
    const CliHome second;
    const std::string master(kMaster);

    first.ok({"init"}, kNewMaster);
    first.ok({"add", kGitHub}, master);
    EXPECT_THAT(first.ok({"sync-folder", syncFolder.path().native()}, master),
                HasSubstr("Synced just now"));
    // The vault is written under this fixed folder layout inside the sync folder.
    EXPECT_TRUE(
        fs::exists(syncFolder / "iCloud.com.tallowin.app" / "Documents" / "vault.tlwvault"));

    // The second home joins the vault in the folder with its master password.
    second.ok({"sync-folder", syncFolder.path().native()}, master);
    // Without a keyring no session stays unlocked, so the state is "locked".
    EXPECT_THAT(second.ok({"status"}), HasSubstr("State:        locked"));

    first.ok({"add", kMail}, master);
    second.ok({"add", kShop}, master);
    // The second home now lists GitHub and then Shop, so entry 0 is GitHub.
    second.ok({"delete", second.list()[0]["id"].get<std::string>()}, master); // GitHub
    // One sync by the first home merges both sides' changes: GitHub deleted, and Mail and Shop
    // added.
    first.ok({"sync"}, master);

    const Json firstList = first.list();
    EXPECT_THAT(field(firstList, "label"), testing::ElementsAre("me@example.com", "me"));
    // Both homes end with the same accounts and the same ids, in the same order.
    EXPECT_EQ(field(firstList, "id"), field(second.list(), "id"));
    EXPECT_EQ(first.ok({"export-links", "-"}, master), second.ok({"export-links", "-"}, master));
}

// Joining the vault of another computer keeps this one's vault as a version that opens with
// its own password; a damaged settings file keeps the sync folder and is reported.
TEST(CliEndToEnd, JoiningKeepsTheLocalVaultAsAVersionAndDamagedSettingsAreReported) {
    const TempDirectory syncFolder;
    const CliHome first;
    const CliHome second;
    const std::string master(kMaster);
    const std::string otherMaster(kOtherMaster);
    first.ok({"init"}, kNewMaster);
    first.ok({"add", kGitHub}, master);
    first.ok({"sync-folder", syncFolder.path().native()}, master);
    second.ok({"init"}, kNewOtherMaster);
    second.ok({"add", kShop}, otherMaster);

    // The second home had its own vault with Shop. Joining the folder's vault with the first
    // home's password leaves only GitHub in its list.
    second.ok({"sync-folder", syncFolder.path().native()}, master);
    EXPECT_THAT(field(second.list(), "issuer"), testing::ElementsAre("GitHub"));
    std::string number;
    std::istringstream versions(second.ok({"history"}, master));
    for (std::string line; std::getline(versions, line);) {
        // The number is the first word of the version line that mentions "before joining", once
        // the leading spaces are skipped.
        if (line.find("before joining") != std::string::npos) {
            number = line.substr(line.find_first_not_of(' '));
            number = number.substr(0, number.find(' '));
        }
    }
    ASSERT_FALSE(number.empty()) << "no version of the vault this computer had";
    // Restoring that version reads the current master password and then the old vault's own
    // password.
    EXPECT_THAT(second.ok({"restore-version", number}, master + otherMaster),
                HasSubstr("Restored 1"));
    const Json joined = second.list();
    EXPECT_THAT(field(joined, "issuer"), testing::ElementsAre("GitHub", "Shop"));

    // "code ID" picks the account by its id.
    const std::string id = joined[1]["id"].get<std::string>();
    const CommandResult code = second.run({"code", "--password-stdin", id}, master);
    EXPECT_TRUE(code.succeeded()) << code.errors;
    // The code is printed as digits with spaces between them.
    EXPECT_THAT(code.output, testing::MatchesRegex("[0-9 ]+\n"));

    const fs::path settings = second.root() / "config" / "Tallowin" / "settings.json";
    Bytes bytes;
    // readFile and writeFileAtomically give a false value on success, so ASSERT_FALSE means the
    // operation worked. Reads here are limited to 1 MiB.
    ASSERT_FALSE(readFile(settings, bytes, 1 << 20));
    std::string text = toString(bytes);
    // A comma before the last brace makes the JSON invalid.
    text.insert(text.rfind('}'), ","); // a trailing comma, as a hand edit leaves it
    ASSERT_FALSE(writeFileAtomically(settings, toBytes(text)));
    const CommandResult listed = second.run({"list", "--password-stdin"}, master);
    EXPECT_TRUE(listed.succeeded()) << listed.errors;
    // With damaged settings the command still works and warns. The sync folder is still known, and
    // the damaged file is kept beside it with ".damaged" added.
    EXPECT_THAT(listed.errors, HasSubstr("The settings file was damaged."));
    EXPECT_THAT(listed.output, HasSubstr("Shop"));
    EXPECT_THAT(second.ok({"sync-folder"}), HasSubstr(syncFolder.path().native()));
    EXPECT_TRUE(fs::exists(settings.native() + ".damaged"));
}

std::string readText(const fs::path& path) {
    Bytes bytes;
    // Reads at most kMaxVaultFileBytes. A failure is recorded, and the bytes read so far are
    // returned as text.
    EXPECT_FALSE(readFile(path, bytes, kMaxVaultFileBytes)) << path;
    return toString(bytes);
}

void writeText(const fs::path& path, std::string_view text) {
    ASSERT_FALSE(writeFileAtomically(path, toBytes(text)));
}

// The vault with one character of its encrypted payload changed: the envelope still decodes
// and the key still fits, but the accounts don't open.
void damagePayload(const fs::path& vault) {
    std::string text = readText(vault);
    // The damaged character is 11 characters after the start of the key, which is exactly past
    // `"payload":"`, plus 20 more into its value.
    const auto payload = text.find("\"payload\":\"");
    ASSERT_NE(payload, std::string::npos);
    char& c = text[payload + 11 + 20];
    // Swapping A and B always changes the character.
    c = c == 'A' ? 'B' : 'A';
    writeText(vault, text);
}

TEST(CliEndToEnd, ADamagedPayloadFailsEveryCommandThatReadsAccounts) {
    const CliHome home;
    home.ok({"init"}, kNewMaster);
    home.ok({"add", kGitHub}, kMaster);
    damagePayload(home.vault());
    const std::string damaged = readText(home.vault());

    // Every command that needs the accounts fails the same way, including sync and add, which
    // would otherwise write.
    for (const std::vector<std::string>& command :
         std::vector<std::vector<std::string>>{{"list"},
                                               {"list", "--json"},
                                               {"code", "s1"},
                                               {"deleted"},
                                               {"export-links", "-"},
                                               {"sync"},
                                               {"add", kMail}}) {
        std::vector<std::string> arguments = command;
        arguments.insert(arguments.begin() + 1, "--password-stdin");
        const CommandResult result = home.run(arguments, kMaster);
        EXPECT_EQ(result.exitCode, 1) << command.front();
        EXPECT_EQ(result.output, "") << command.front();
        EXPECT_EQ(result.errors, "The vault file is damaged or was modified.\n") << command.front();
    }
    // The vault file stays byte for byte as damaged, so no command rewrote it.
    EXPECT_EQ(readText(home.vault()), damaged);
}

TEST(CliEndToEnd, AChangeIsReportedOnlyOnceItIsSaved) {
    const CliHome home;
    home.ok({"init"}, kNewMaster);
    home.ok({"add", kGitHub}, kMaster);
    const std::string id = home.list()[0]["id"];
    const fs::path folder = home.vault().parent_path();
    // With the folder made read-only the vault cannot be replaced. Each change is refused, and
    // nothing is printed as if it had been done.
    fs::permissions(folder, fs::perms::owner_read | fs::perms::owner_exec);

    const std::string refused =
        "Nothing was saved to " + home.vault().native() + ": Permission denied\n";
    for (const std::vector<std::string>& command : std::vector<std::vector<std::string>>{
             {"add", kMail}, {"edit", id, "--label", "renamed"}, {"delete", id}}) {
        std::vector<std::string> arguments = command;
        arguments.insert(arguments.begin() + 1, "--password-stdin");
        const CommandResult result = home.runBoundByModes(arguments, kMaster);
        EXPECT_EQ(result.exitCode, 1) << command.front();
        EXPECT_EQ(result.output, "") << command.front();
        EXPECT_EQ(result.errors, refused) << command.front();
    }
    // Write access is given back so that list and the temporary folder's removal work.
    fs::permissions(folder, fs::perms::owner_all);
    const Json listed = home.list();
    EXPECT_EQ(field(listed, "issuer"), std::vector<std::string>{"GitHub"});
    EXPECT_EQ(field(listed, "label"), std::vector<std::string>{"octo"});

    // Saved here but not into the sync folder: the change is made, and the command fails.
    const TempDirectory sync;
    home.ok({"sync-folder", sync.path().native()}, kMaster);
    const fs::path documents = sync / "iCloud.com.tallowin.app" / "Documents";
    // Only the copy in the sync folder cannot be written, so the local save succeeds.
    fs::permissions(documents, fs::perms::owner_read | fs::perms::owner_exec);
    const CommandResult result = home.runBoundByModes({"add", "--password-stdin", kMail}, kMaster);
    // Access is given back before any check, so a failing expectation cannot leave the folder
    // read-only.
    fs::permissions(documents, fs::perms::owner_all);
    EXPECT_EQ(result.exitCode, 1);
    // The change is reported on standard output because it was saved locally, yet the status is 1
    // and standard error names the file that wasn't written.
    EXPECT_EQ(result.output, "Added 1 account\n");
    EXPECT_EQ(result.errors, "Saved on this device only; " +
                                 (documents / "vault.tlwvault").native() +
                                 " wasn't written: Permission denied\n");
    EXPECT_EQ(home.list().size(), 2u);
}

TEST(CliEndToEnd, ControlAndBidiCharactersAreShownAsEscapes) {
    const CliHome home;
    home.ok({"init"}, kNewMaster);
    // An issuer with a line break that fakes a second row, a label with ESC, CR and U+202E.
    home.ok({"add", "otpauth://totp/Bank%0A999%20999%20%2025s%20%20Bank:me%1B%5B2K%0D%E2%80%AE"
                    "?secret=JBFHX9CSUMMI2IFV"},
            kMaster);
    const std::string shown = "Bank\\x0a999 999  25s  Bank (me\\x1b[2K\\x0d\\u202e)";

    const std::string listed = home.ok({"list"}, kMaster);
    // Only the row's own line break is printed.
    EXPECT_EQ(std::count(listed.begin(), listed.end(), '\n'), 1) << listed;
    EXPECT_THAT(listed, testing::EndsWith("s  " + shown + "\n"));
    const Json json = home.list();
    ASSERT_EQ(json.size(), 1u);
    // The JSON keeps the names exactly as decoded, without escapes.
    EXPECT_EQ(json[0]["issuer"], "Bank\n999 999  25s  Bank");
    EXPECT_EQ(json[0]["label"], "me\x1b[2K\r\u202E");

    const std::string id = json[0]["id"];
    EXPECT_EQ(home.ok({"delete", id}, kMaster),
              "Moved " + shown + " to Recently Deleted. You can restore it for 30 days.\n");
    EXPECT_THAT(home.ok({"deleted"}, kMaster), testing::EndsWith("  " + shown + "\n"));
}

TEST(CliEndToEnd, KeysAndLinksComeFromStandardInputAndNeverShowInPs) {
    const CliHome home;
    home.ok({"init"}, kNewMaster);
    // "-" reads links from standard input, one per line, after the password. The blank second line
    // is passed over silently, and the third is reported by its line number.
    CommandResult result = home.run({"add", "--password-stdin", "-"},
                                    std::string(kMaster) + kGitHub + "\n\nnot a link\n" + kMail);
    EXPECT_EQ(result.exitCode, 0);
    EXPECT_EQ(result.output, "Added 2 accounts \u00B7 1 link couldn't be read\n");
    EXPECT_EQ(result.errors, "Line 3 of standard input: That isn't an otpauth:// link.\n");

    // The key is read after the password; while the command waits for them, ps shows
    // only the arguments.
    const std::vector<std::string> argv = {TALLOWIN_CLI,     "add",      "--password-stdin",
                                           "--secret-stdin", "--issuer", "Shop"};
    testsupport::ChildProcess child(argv, home.environment(),
                                    {.pipeInput = true, .pipeOutput = true, .errorFile = {}});
    std::string expected;
    // /proc/PID/cmdline holds the arguments separated and ended by NUL bytes.
    for (const std::string& argument : argv) {
        expected += argument + '\0';
    }
    // Until the exec, the child still shows this program's command line.
    const fs::path cmdline = "/proc/" + std::to_string(child.pid()) + "/cmdline";
    std::string shown;
    const auto deadline = std::chrono::steady_clock::now() + kCommandTimeout;
    // The file is polled until it shows the new program's arguments, or until the timeout passes.
    while (shown != expected && std::chrono::steady_clock::now() < deadline) {
        std::ifstream file(cmdline, std::ios::binary);
        shown.assign(std::istreambuf_iterator<char>(file), {});
        std::this_thread::yield();
    }
    EXPECT_EQ(shown, expected);
    // The child is still waiting, because the password and key have not been written yet.
    EXPECT_TRUE(child.running()); // waiting for its standard input
    // The password line comes first, then the key, and the input is then closed.
    ASSERT_TRUE(child.writeInputAndClose(std::string(kMaster) + "GEZDGNBVGY3TQOJQ\n"));
    EXPECT_EQ(child.readLine(kCommandTimeout), "Added 1 account");
    EXPECT_THAT(field(home.list(), "issuer"), testing::ElementsAre("GitHub", "Mail", "Shop"));

    // The input holds a password but no key line, so the add is refused.
    result = home.run({"add", "--password-stdin", "--secret-stdin", "--issuer", "X"}, kMaster);
    EXPECT_EQ(result.exitCode, 1);
    EXPECT_EQ(result.errors, "No setup key on standard input.\n");
    // The help text warns that a key given as an argument shows in ps.
    EXPECT_THAT(home.ok({"add", "--help"}), HasSubstr("shows in ps to every user"));
}

TEST(CliEndToEnd, ANewPasswordFromStandardInputIsGivenTwice) {
    const CliHome home;
    struct Case {
        std::string_view input;
        std::string_view error;
    };
    // A short password, two passwords that differ, and a password given only once are each refused
    // with their own message.
    for (const Case& c :
         {Case{"too short\ntoo short\n", "At least 10 characters\n"},
          Case{"password one!\npassword two!\n", "The passwords don't match.\n"},
          Case{"password one!\n", "The new password must be given twice on standard input.\n"}}) {
        const CommandResult result = home.run({"init", "--password-stdin"}, c.input);
        EXPECT_EQ(result.exitCode, 1) << c.input;
        EXPECT_EQ(result.errors, c.error) << c.input;
    }
    // None of the refused attempts left a vault behind.
    EXPECT_FALSE(fs::exists(home.vault()));
}

TEST(CliEndToEnd, ExportsOnOneDayKeepEveryFile) {
    const CliHome home;
    home.ok({"init"}, kNewMaster);
    home.ok({"add", kGitHub, kMail}, kMaster);
    const fs::path folder = home.root() / "exports";
    fs::create_directory(folder);

    const std::string master(kMaster);
    // The backup password is given twice for each export, and each export uses a different one.
    const std::string first = home.ok({"export-backup", folder.native()},
                                      master + "backup password 1\nbackup password 1\n");
    const std::string second = home.ok({"export-backup", folder.native()},
                                       master + "backup password 2\nbackup password 2\n");
    std::vector<fs::path> files;
    for (const fs::directory_entry& entry : fs::directory_iterator(folder)) {
        files.push_back(entry.path());
    }
    // Sorting puts the plain name before the one ending in " 2".
    std::sort(files.begin(), files.end());
    ASSERT_EQ(files.size(), 2u);
    EXPECT_THAT(files[0].filename().native(), testing::StartsWith("Tallowin Backup "));
    // A second export into the same folder on the same day gets " 2" appended rather than
    // replacing the first file.
    EXPECT_EQ(files[1].native(), files[0].native() + " 2");
    EXPECT_EQ(first, "Exported 2 accounts.\nSaved as " + files[0].native() + "\n");
    EXPECT_EQ(second, "Exported 2 accounts.\nSaved as " + files[1].native() + "\n");

    // Each opens with its own password, the second also from standard input.
    const CliHome other;
    other.ok({"init"}, kNewOtherMaster);
    const std::string otherMaster(kOtherMaster);
    EXPECT_EQ(other.ok({"import", files[0].native()}, otherMaster + "backup password 1\n"),
              files[0].native() + ": Added 2 accounts\n");
    // With "-" the backup is read from standard input after the master and backup passwords. Its
    // accounts are already present.
    EXPECT_EQ(other.ok({"import", "-"}, otherMaster + "backup password 2\n" + readText(files[1])),
              "standard input: 2 already in Tallowin\n");

    const fs::path links = folder / "links.txt";
    EXPECT_EQ(home.ok({"export-links", links.native()}, master),
              "Exported 2 accounts.\nSaved as " + links.native() + "\n");
    // An existing links file is kept, and the new one gets " 2" before its extension.
    EXPECT_EQ(home.ok({"export-links", links.native()}, master),
              "Exported 2 accounts.\nSaved as " + (folder / "links 2.txt").native() + "\n");
    EXPECT_EQ(readText(links), readText(folder / "links 2.txt"));
    EXPECT_EQ(modeOf(folder / "links 2.txt"), 0600u);
}

TEST(CliEndToEnd, SecondsLeftOfAHugePeriodAreShownAsTheCodeStepUsesIt) {
    const CliHome home;
    home.ok({"init"}, kNewMaster);
    // The periods are 9999999999 seconds and the largest 64-bit value.
    home.ok({"add", "otpauth://totp/Long:p?secret=GEZDGNBVGY3TQOJQ&period=9999999999",
             "otpauth://totp/Longest:p?secret=JBFHX9CSUMMI2IFV&period=9223372036854775807"},
            kMaster);
    const Json listed = home.list();
    ASSERT_EQ(listed.size(), 2u);
    const std::int64_t now = std::chrono::duration_cast<std::chrono::seconds>(
                                 std::chrono::system_clock::now().time_since_epoch())
                                 .count();
    // A period longer than all time since 1970: its first step is still running.
    const auto longLeft = listed[0]["secondsLeft"].get<std::int64_t>();
    // The period is longer than the time since 1970, so the first step has not ended: the seconds
    // left are the period minus now, within 600 seconds.
    EXPECT_NEAR(static_cast<double>(longLeft), 9999999999.0 - static_cast<double>(now), 600);
    const auto longestLeft = listed[1]["secondsLeft"].get<std::int64_t>();
    // For the largest period the seconds left stay just under the 64-bit maximum and never exceed
    // it.
    EXPECT_GT(longestLeft, std::int64_t{9223372036854775807} - now - 600 * 1000);
    EXPECT_LE(longestLeft, std::int64_t{9223372036854775807});

    const std::string text = home.ok({"list"}, kMaster);
    // The 10-digit and 19-digit counts are printed in full.
    EXPECT_THAT(text, testing::MatchesRegex("[0-9 ]+  [0-9]{10}s  Long \\(p\\)\n"
                                            "[0-9 ]+  [0-9]{19}s  Longest \\(p\\)\n"));
}

TEST(CliEndToEnd, ImportAndAddTellWhatCouldNotBeReadWithStatus1) {
    const CliHome home;
    home.ok({"init"}, kNewMaster);
    const std::string master(kMaster);

    // A backup whose accounts have an empty and an invalid setup key.
    std::vector<Account> accounts;
    for (const char* secret : {"JBFHX9CSUMMI2IFV", "", "1!!"}) {
        Account account =
            makeAccount({"Bank", secret, "JBFHX9CSUMMI2IFV", OTPAlgorithm::sha1, 6, 30}, "test",
                        Date::fromUnix(1.7e9));
        // The secret is set directly after construction, so the backup carries the valid, empty
        // and invalid keys as they are.
        account.secret = secret;
        accounts.push_back(account);
    }
    const fs::path mixed = home.root() / "mixed.tlw";
    ASSERT_FALSE(writeFileAtomically(
        mixed, makeBackup(accounts, "backup password 1", "test", Date::fromUnix(1.7e9))));

    // A backup whose "kdf" has a wrong type, a file that isn't UTF-8, a truncated backup.
    std::string text = readText(mixed);
    const auto kdf = text.find("\"kdf\":{");
    ASSERT_NE(kdf, std::string::npos);
    const fs::path wrongType = home.root() / "wrong-type.tlw";
    writeText(wrongType,
              text.substr(0, kdf) + "\"kdf\":\"pbkdf2\"" + text.substr(text.find('}', kdf) + 1));
    const fs::path binary = home.root() / "binary.txt";
    // Bytes that are not valid UTF-8 come ahead of a link.
    writeText(binary, "\xff\xfe otpauth://totp/X?secret=JBSWY3DP");
    const fs::path truncated = home.root() / "truncated.tlw";
    // The first third of the backup, which cuts the JSON off.
    writeText(truncated, text.substr(0, text.size() / 3));

    struct Case {
        std::vector<std::string> arguments;
        std::string input;
        int exitCode;
        std::string output;
        std::string errors;
    };
    // An import that adds anything exits with 0 and counts the unreadable entries. A wrong
    // password, a damaged backup or an unreadable file exits with 1 and names the file. An add
    // with no readable link exits with 1, while a partly readable add exits with 0.
    const Case cases[] = {
        {{"import", mixed.native()},
         master + "backup password 1\n",
         0,
         mixed.native() + ": Added 1 account \u00B7 2 accounts couldn't be read\n",
         ""},
        {{"import", mixed.native()},
         master + "wrong password\n",
         1,
         "",
         mixed.native() + ": Incorrect password. Please try again.\n"},
        {{"import", wrongType.native()},
         master + "backup password 1\n",
         1,
         "",
         wrongType.native() + ": The backup is damaged or was modified.\n"},
        {{"import", truncated.native()},
         master + "backup password 1\n",
         1,
         "",
         truncated.native() + ": The backup is damaged or was modified.\n"},
        {{"import", binary.native()},
         master,
         1,
         "",
         binary.native() + ": Couldn't read that file.\n"},
        {{"add", "otpauth:totp/X?secret=JBSWY3DP"},
         master,
         1,
         "",
         "Argument 1: That isn't an otpauth:// link.\n1 link couldn't be read\n"},
        {{"add", kShop, "otpauth://hotp/X?secret=JBSWY3DP"},
         master,
         0,
         "Added 1 account \u00B7 "
         "1 link couldn't be read\n",
         "Argument 2: HOTP codes aren't supported; only time-based "
         "(TOTP) codes are.\n"},
    };
    for (const Case& c : cases) {
        std::vector<std::string> arguments = c.arguments;
        arguments.insert(arguments.begin() + 1, "--password-stdin");
        const CommandResult result = home.run(arguments, c.input);
        EXPECT_EQ(result.exitCode, c.exitCode) << c.arguments.back();
        EXPECT_EQ(result.output, c.output) << c.arguments.back();
        EXPECT_EQ(result.errors, c.errors) << c.arguments.back();
    }
}

TEST(CliEndToEnd, AnUnreadableVaultFileIsToldBeforeAnyPassword) {
    const CliHome home;
    home.ok({"init"}, kNewMaster);
    const std::string whole = readText(home.vault());
    const fs::path vault = home.vault();
    struct Case {
        const char* name;
        std::function<void()> make;
        std::string reason;
    };
    const Case cases[] = {
        {"truncated", [&] { writeText(vault, whole.substr(0, whole.size() / 2)); },
         "damaged or modified"},
        {"sparse",
         [&] {
             writeText(vault, "");
             // resize_file extends the empty file to 1 MiB of zero bytes.
             fs::resize_file(vault, 1 << 20);
         },
         "damaged or modified"},
        {"oversized",
         [&] {
             writeText(vault, "");
             // One byte over the limit, which the message gives as 64 MiB.
             fs::resize_file(vault, kMaxVaultFileBytes + 1);
         },
         "larger than 64 MiB"},
        {"fifo", [&] { ASSERT_EQ(::mkfifo(vault.c_str(), 0600), 0); }, "not a regular file"},
        {"directory", [&] { fs::create_directory(vault); }, "not a regular file"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Whatever the previous case left at the path, whether file, FIFO or directory, is removed
        // first.
        fs::remove_all(vault);
        c.make();
        // The file is judged even though a password is given, and the problem is reported in place
        // of the password check.
        const CommandResult list = home.run({"list", "--password-stdin"}, kMaster);
        EXPECT_EQ(list.exitCode, 1);
        EXPECT_EQ(list.output, "");
        EXPECT_EQ(list.errors,
                  "The vault file can't be read (" + c.reason + "): " + vault.native() + "\n");
        // status takes no password, exits with 0 and describes the problem.
        const CommandResult status = home.run({"status"});
        EXPECT_EQ(status.exitCode, 0);
        EXPECT_EQ(status.output, "Vault:        " + vault.native() +
                                     "\nState:        the vault file can't be read\n"
                                     "Sync folder:  off\n"
                                     "Last saved:   unreadable (" +
                                     c.reason + ")\n");
    }
}

TEST(CliEndToEnd, AMissingSyncFolderIsNamedAndAdviceNamesTheCommandAsStarted) {
    CliHome home;
    // The advice names the command from TALLOWIN_CLI_COMMAND in place of the binary's path.
    home.setVariable("TALLOWIN_CLI_COMMAND", "scripts/run.sh");
    CommandResult result = home.run({"list", "--password-stdin"}, kMaster);
    EXPECT_EQ(result.errors,
              "There is no vault on this device yet. Create one with \"scripts/run.sh init\".\n");
    EXPECT_THAT(
        home.ok({"status"}),
        HasSubstr("State:        no vault yet (create one with \"scripts/run.sh init\")\n"));

    home.ok({"init"}, kNewMaster);
    const fs::path folder = home.root() / "Sync";
    fs::create_directory(folder);
    home.ok({"sync-folder", folder.native()}, kMaster);
    // Removing the sync folder after it was set leaves it configured but missing.
    fs::remove_all(folder);
    EXPECT_THAT(home.ok({"status"}),
                HasSubstr("Sync folder:  " + folder.native() + " (not available)\n"));
    // sync reports the missing folder and still exits with 0, because ok expects success.
    EXPECT_EQ(home.ok({"sync"}, kMaster), "Sync folder " + folder.native() + " isn't available\n");
}

} // namespace
} // namespace tallowin
