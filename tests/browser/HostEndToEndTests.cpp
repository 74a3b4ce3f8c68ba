// SPDX-License-Identifier: GPL-3.0-or-later
// The built TallowinChromeHost, driven through pipes like a browser drives it, against a
// vault made with the core and an unlock session in a private gnome-keyring.

#include "Dumpable.h"
#include "HostProcess.h"
#include "SecretServiceSession.h"
#include "browser/LearnedSites.h"
#include "core/Base32.h"
#include "core/FileIO.h"
#include "core/SharedConfiguration.h"
#include "core/SharedDefaults.h"
#include "core/Totp.h"
#include "core/UnlockSession.h"
#include "core/VaultEnvelope.h"
#include "platform/SecretServiceKeychain.h"

#include <gtest/gtest.h>

namespace tallowin {
namespace {

using namespace std::chrono_literals;
using testsupport::HostProcess;
using testsupport::SecretServiceSession;

// One private Secret Service session is shared by the whole suite; each test gets a fresh shared
// folder, vault and unlock session.
class HostEndToEndTest : public testing::Test {
protected:
    // A startup failure is kept rather than thrown, so each test can report it.
    static void SetUpTestSuite() {
        try {
            session_ = std::make_unique<SecretServiceSession>();
        } catch (const std::exception& error) {
            failure_ = error.what();
        }
    }
    static void TearDownTestSuite() { session_.reset(); }

    void SetUp() override {
        // Skipped without a Secret Service unless the environment requires one, in which case it
        // fails.
        if (!session_) {
            if (testsupport::secretServiceRequired()) {
                FAIL() << "no Secret Service: " << failure_;
            }
            GTEST_SKIP() << "no Secret Service: " << failure_;
        }
        const UserDirectories directories = session_->userDirectories();
        shared_ = sharedDirectory(directories);
        // Clears whatever an earlier test left in the shared folder.
        std::filesystem::remove_all(shared_);
        std::filesystem::create_directories(shared_);
        defaults_ = std::make_unique<SharedDefaults>(sharedDefaultsFile(directories));
        // A password entry just now keeps the session usable.
        ASSERT_FALSE(defaults_->setDate("lastPasswordEntry", systemClock().now()));
        keychain_ = std::make_unique<SecretServiceKeychain>(session_->keychainOptions());

        AccountDraft github{"GitHub", "me@example.org", "JBSWY3DPEHPK3PXP", OTPAlgorithm::sha1, 6,
                            30};
        // The second account differs in algorithm, digits and period, so code checks cover more
        // than one combination.
        AccountDraft bank{"Example Bank", "", "GEZDGNBVGY3TQOJQ", OTPAlgorithm::sha256, 8, 60};
        accounts_ = {makeAccount(github, "DEV", systemClock().now()),
                     makeAccount(bank, "DEV", systemClock().now())};
        writeVault(key_);
        session().save(key_);
    }

    UnlockSession session() { return UnlockSession(*keychain_, *defaults_, systemClock()); }

    void writeVault(const VaultKey& key) {
        VaultEnvelope envelope = makeEnvelopeHeader(kVaultFormat, "password", key, "host",
                                                    systemClock().now(), systemRandom(), 1);
        envelope.payload = sealContents(accounts_, key);
        ASSERT_FALSE(writeFileAtomically(shared_ / "vault.tlwvault", encodeEnvelope(envelope)));
    }

    // Runs the built host with the session's environment so it reaches the same keychain.
    HostProcess startHost() { return HostProcess(TALLOWIN_CHROME_HOST, session_->environment()); }

    // Waits up to 20 s for one framed reply; on timeout it returns an empty Json, so the test's
    // checks fail.
    static Json reply(HostProcess& host) {
        const auto text = host.readMessage(20s);
        return text ? Json::parse(*text) : Json();
    }

    static inline std::unique_ptr<SecretServiceSession> session_;
    static inline std::string failure_;
    std::filesystem::path shared_;
    std::unique_ptr<SharedDefaults> defaults_;
    std::unique_ptr<SecretServiceKeychain> keychain_;
    std::vector<Account> accounts_;
    VaultKey key_ = newVaultKey();
};

TEST_F(HostEndToEndTest, AnswersBackToBackRequestsInOrderAndExitsAtEndOfInput) {
    const std::string id = accounts_[0].id.toString();
    HostProcess host = startHost();
    ASSERT_TRUE(host.writeMessage(
        R"({"type":"remember","host":"https://www.github.com/login","id":")" + id + "\"}"));
    ASSERT_TRUE(host.writeMessage(R"({"type":"accounts","host":"github.com"})"));
    // Both requests are queued before input closes, so the host must answer them in order and then
    // exit at end of input.
    host.closeInput();

    EXPECT_EQ(reply(host), (Json{{"ok", true}}));
    const Json accounts = reply(host);
    ASSERT_EQ(accounts["ok"], true) << accounts;
    EXPECT_EQ(accounts["host"], "github.com");
    ASSERT_EQ(accounts["accounts"].size(), 2u);
    // Display order puts "Example Bank" before "GitHub".
    const Json& bank = accounts["accounts"][0];
    const Json& github = accounts["accounts"][1];
    EXPECT_EQ(bank["issuer"], "Example Bank");
    EXPECT_EQ(bank["score"], 0);
    // The site learned by the first request raises GitHub's score in the second.
    EXPECT_EQ(github["score"], 95); // learned a moment ago, not yet in the account's websites
    for (const Json* entry : {&bank, &github}) {
        // Matches each entry to its account by id to verify its codes.
        const Account& account = (*entry)["id"] == id ? accounts_[0] : accounts_[1];
        const auto secret = *base32Decode(account.secret);
        const auto period = (*entry)["period"].get<std::int64_t>();
        const auto start = (*entry)["start"].get<std::int64_t>();
        EXPECT_EQ(period, account.period);
        // Code i uses counter start/period + i with the account's own algorithm and digits.
        for (int i = 0; i < 20; ++i) {
            EXPECT_EQ((*entry)["codes"][i],
                      totpCode(secret, static_cast<std::uint64_t>(start / period + i),
                               account.algorithm, account.digits));
        }
    }
    EXPECT_EQ(host.waitForExit(20s), 0);
    // The remembered URL was stored under its bare host.
    EXPECT_EQ(loadLearnedSites(shared_), (LearnedSites{{"github.com", {id}}}));
}

// Ten hosts, each remembering 20 distinct sites, must together leave all 200 in the file, so
// overlapping rewrites may not lose entries.
TEST_F(HostEndToEndTest, ConcurrentHostsKeepEverySiteTheyAreTold) {
    constexpr int kHosts = 10;
    constexpr int kRequests = 20;
    const std::string id = accounts_[0].id.toString();
    std::vector<std::unique_ptr<HostProcess>> hosts;
    for (int h = 0; h < kHosts; ++h) {
        hosts.push_back(
            std::make_unique<HostProcess>(TALLOWIN_CHROME_HOST, session_->environment()));
    }
    // Every host gets all its requests at once, so that their rewrites of the file overlap.
    for (int h = 0; h < kHosts; ++h) {
        std::string messages;
        for (int r = 0; r < kRequests; ++r) {
            messages +=
                HostProcess::frame(R"({"type":"remember","host":"site-)" + std::to_string(h) + "-" +
                                   std::to_string(r) + R"(.example","id":")" + id + "\"}");
        }
        ASSERT_TRUE(hosts[h]->write(messages));
        hosts[h]->closeInput();
    }
    for (auto& host : hosts) {
        for (int r = 0; r < kRequests; ++r) {
            // Every request gets an ok reply, in order, before the host exits cleanly.
            EXPECT_EQ(reply(*host), (Json{{"ok", true}}));
        }
        EXPECT_EQ(host->waitForExit(20s), 0);
    }
    const LearnedSites learned = loadLearnedSites(shared_);
    // All 200 sites are kept, each with only the one id.
    EXPECT_EQ(learned.size(), static_cast<std::size_t>(kHosts * kRequests));
    for (const auto& [site, ids] : learned) {
        EXPECT_EQ(ids, std::vector<std::string>{id}) << site;
    }
}

TEST_F(HostEndToEndTest, TheHostKeepsItselfOutOfCoreDumps) {
    // The special launcher is used for this check on whether the process can be dumped.
    HostProcess host(TALLOWIN_CHROME_HOST, session_->environment(),
                     testsupport::launcherWithoutCapabilities());
    ASSERT_TRUE(host.writeMessage(R"({"type":"accounts","host":"github.com"})"));
    // The check runs only once the reply shows the host holds the key.
    ASSERT_EQ(reply(host)["ok"], true); // it holds the key now
    EXPECT_FALSE(testsupport::processIsDumpable(host.pid()));
    host.closeInput();
    EXPECT_EQ(host.waitForExit(20s), 0);
}

TEST_F(HostEndToEndTest, HandlesTheLargestMessage) {
    std::string message = R"({"type":"accounts","host":"github.com","pad":")";
    // Pads the string to 999,999 bytes, leaving room for the closing quote and brace.
    message += std::string(999'999 - message.size() - 2, 'x') + "\"}";
    ASSERT_EQ(message.size(), 999'999u);
    HostProcess host = startHost();
    ASSERT_TRUE(host.writeMessage(message));
    EXPECT_EQ(reply(host)["ok"], true);
    host.closeInput();
    EXPECT_EQ(host.waitForExit(20s), 0);
}

TEST_F(HostEndToEndTest, EndsOnAnOversizedLengthWithoutWaitingForTheBody) {
    HostProcess host = startHost();
    // Sends only a length of 1,000,000, one more than the largest message handled.
    ASSERT_TRUE(host.write(HostProcess::lengthPrefix(1'000'000)));
    // Input stays open: the host must end on the length alone.
    EXPECT_EQ(host.waitForExit(20s), 0);
    // The host sends nothing back before it exits.
    EXPECT_EQ(host.readMessage(1s), std::nullopt);
}

TEST_F(HostEndToEndTest, EndsOnANonObjectMessage) {
    HostProcess host = startHost();
    ASSERT_TRUE(host.writeMessage("[]"));
    ASSERT_TRUE(host.writeMessage(R"({"type":"accounts"})"));
    EXPECT_EQ(host.waitForExit(20s), 0);
    // The request after the non-object is never answered.
    EXPECT_EQ(host.readMessage(1s), std::nullopt);
}

TEST_F(HostEndToEndTest, TamperedVaultIsDamagedAndAForeignSessionIsLocked) {
    Bytes bytes;
    ASSERT_FALSE(readFile(shared_ / "vault.tlwvault", bytes, kMaxVaultFileBytes));
    // Keeps only the first half of the vault file.
    bytes.resize(bytes.size() / 2);
    ASSERT_FALSE(writeFileAtomically(shared_ / "vault.tlwvault", bytes));
    {
        HostProcess host = startHost();
        ASSERT_TRUE(host.writeMessage(R"({"type":"accounts"})"));
        EXPECT_EQ(reply(host)["error"], "damaged");
    }
    writeVault(key_);
    // A session for another key and no device key gives the locked reply.
    session().save(newVaultKey()); // a session for another vault; no device key on Linux
    HostProcess host = startHost();
    ASSERT_TRUE(host.writeMessage(R"({"type":"accounts"})"));
    EXPECT_EQ(reply(host),
              (Json{{"ok", false},
                    {"error", "locked"},
                    {"message", "Open Tallowin and unlock it with your master password."}}));
}

} // namespace
} // namespace tallowin
