// SPDX-License-Identifier: GPL-3.0-or-later
#include "vault/Snapshot.h"

#include <gtest/gtest.h>

namespace tallowin {
namespace {

// 2026-03-05T14:15:03Z
constexpr Date kSaved = Date::fromUnix(1772720103);
// 2026-01-01T08:00:00Z
constexpr Date kNewYearMorning = Date::fromUnix(1767254400);

// Adding 0.999 s keeps the same stamp, so the stamp drops fractions instead of rounding them. An
// empty device name still leaves the hyphen before the suffix.
TEST(HistoryFileName, StampsUtcSecondsAndTurnsSlashesIntoHyphens) {
    EXPECT_EQ(historyStamp(kSaved), "20260305T141503Z");
    EXPECT_EQ(historyStamp(kSaved.adding(0.999)), "20260305T141503Z");
    EXPECT_EQ(historyFileName(kSaved, "Anna's Mac/Work/2"),
              "vault-20260305T141503Z-Anna's Mac-Work-2.tlwvault");
    EXPECT_EQ(historyFileName(Date::fromUnix(0), ""), "vault-19700101T000000Z-.tlwvault");
}

// 200 two-byte characters make a 400-byte device name, well over the 255-byte limit. The name is
// shortened, and the even byte count shows that no character was split. The rfind check shows the
// kept part is a leading piece of the original.
TEST(HistoryFileName, LongDeviceNameIsCutAtACharacterBoundary) {
    std::string device;
    for (int i = 0; i < 200; ++i) {
        device += "é"; // two bytes each
    }
    const std::string name = historyFileName(kSaved, device);
    EXPECT_LE(name.size(), 255u);
    const std::optional<Snapshot> parsed = parseSnapshotName(name);
    ASSERT_TRUE(parsed);
    EXPECT_EQ(parsed->device.size() % 2, 0u);
    EXPECT_EQ(device.rfind(parsed->device, 0), 0u);
}

// The parsed url keeps the directory the name was joined to. The device comes back with a hyphen
// where the slash was, so a slash in a device name is not restored.
TEST(HistoryFileName, RoundTripsThroughParse) {
    const std::optional<Snapshot> parsed =
        parseSnapshotName("/h" / std::filesystem::path(historyFileName(kSaved, "Büro/PC")));
    ASSERT_TRUE(parsed);
    EXPECT_EQ(parsed->url, "/h/vault-20260305T141503Z-Büro-PC.tlwvault");
    EXPECT_EQ(parsed->date, kSaved);
    EXPECT_EQ(parsed->device, "Büro-PC");
}

// The title names each generated test. An empty expected value means the entry must be rejected.
struct NameCase {
    const char* title;
    const char* entry;
    std::optional<Snapshot> expected;
};

// Failure messages show the entry path instead of the struct's raw bytes.
void PrintTo(const NameCase& c, std::ostream* os) {
    *os << c.entry;
}

class ParseSnapshotName : public testing::TestWithParam<NameCase> {};

TEST_P(ParseSnapshotName, Reads) {
    EXPECT_EQ(parseSnapshotName(GetParam().entry), GetParam().expected);
}

// A dot-prefixed name ending in the placeholder suffix parses as the file it stands for. Any other
// dot-prefixed name with a trailing suffix is rejected. The stamp must be eight digits, T, six
// digits and Z, and it must form a real date and time, so 30 February and hour 24 both fail. For
// conflict copies, the device is the text before the tool's conflict marker, while the url keeps
// the whole name.
INSTANTIATE_TEST_SUITE_P(
    Cases, ParseSnapshotName,
    testing::Values(
        NameCase{"Placeholder", "/h/.vault-20260101T080000Z-Anna's MacBook.tlwvault.icloud",
                 Snapshot{"/h/vault-20260101T080000Z-Anna's MacBook.tlwvault", kNewYearMorning,
                          "Anna's MacBook"}},
        NameCase{"NoDevicePart", "/h/vault-20260101T080000Z.tlwvault",
                 Snapshot{"/h/vault-20260101T080000Z.tlwvault", kNewYearMorning, ""}},
        NameCase{"SeparatorOnly", "/h/vault-20260101T080000Z-.tlwvault",
                 Snapshot{"/h/vault-20260101T080000Z-.tlwvault", kNewYearMorning, ""}},
        NameCase{"ShortStamp", "/h/vault-20260101T0800Z-Mac.tlwvault", std::nullopt},
        NameCase{"StampCutShort", "/h/vault-20260101T08000.tlwvault", std::nullopt},
        NameCase{"WrongPrefix", "/h/backup-20260101T080000Z-Mac.tlwvault", std::nullopt},
        NameCase{"WrongSuffix", "/h/vault-20260101T080000Z-Mac.tlwbackup", std::nullopt},
        NameCase{"TemporaryFile", "/h/.vault-20260101T080000Z-Mac.tlwvault.Ab12Cd", std::nullopt},
        NameCase{"PlaceholderOfNothing", "/h/.icloud", std::nullopt},
        NameCase{"NotADate", "/h/vault-20260230T080000Z-Mac.tlwvault", std::nullopt},
        NameCase{"HourOutOfRange", "/h/vault-20260101T240000Z-Mac.tlwvault", std::nullopt},
        NameCase{"LocalTimeStamp", "/h/vault-20260101T080000+-Mac.tlwvault", std::nullopt},
        NameCase{"SignInStamp", "/h/vault-2026-101T080000Z-Mac.tlwvault", std::nullopt},
        // Conflict copies the sync tools made of a version are versions of that computer.
        NameCase{"SyncthingCopy",
                 "/h/vault-20260101T080000Z-debian.sync-conflict-20260102-101010-ABCDEF1.tlwvault",
                 Snapshot{"/h/vault-20260101T080000Z-debian.sync-conflict-20260102-101010-ABCDEF1"
                          ".tlwvault",
                          kNewYearMorning, "debian"}},
        NameCase{"NextcloudCopy",
                 "/h/vault-20260101T080000Z-debian (conflicted copy 2026-01-02 101010).tlwvault",
                 Snapshot{"/h/vault-20260101T080000Z-debian (conflicted copy 2026-01-02 "
                          "101010).tlwvault",
                          kNewYearMorning, "debian"}},
        NameCase{"DropboxCopy",
                 "/h/vault-20260101T080000Z-Büro (Anna’s conflicted copy 2026-01-02).tlwvault",
                 Snapshot{"/h/vault-20260101T080000Z-Büro (Anna’s conflicted copy "
                          "2026-01-02).tlwvault",
                          kNewYearMorning, "Büro"}},
        NameCase{"OwnCloudCopy",
                 "/h/vault-20260101T080000Z-debian_conflict-20260102-101010.tlwvault",
                 Snapshot{"/h/vault-20260101T080000Z-debian_conflict-20260102-101010.tlwvault",
                          kNewYearMorning, "debian"}}),
    [](const testing::TestParamInfo<NameCase>& info) { return std::string(info.param.title); });

} // namespace
} // namespace tallowin
