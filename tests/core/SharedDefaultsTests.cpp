// SPDX-License-Identifier: GPL-3.0-or-later
#include "TempDirectory.h"
#include "core/FileIO.h"
#include "core/SharedConfiguration.h"
#include "core/Uuid.h"

#include <gtest/gtest.h>
#include <mutex>
#include <set>
#include <sys/stat.h>
#include <thread>
#include <vector>

namespace tallowin {
namespace {

using testsupport::TempDirectory;

// Exercises SharedDefaults, a JSON settings file that every read loads again from disk and every
// write rewrites whole. Each fixture test has its own TempDirectory and a SharedDefaults bound to
// config/Tallowin/settings.json inside it. writeText plays another process editing the file behind
// the object's back, and modeOf checks the permissions the writes leave. The tests pin down what
// wrongly typed, damaged or oversized content reads as, and how a damaged file is kept aside once.
// They also check that concurrent writers and device-identifier creators converge, and how the XDG
// folders and the shared folder are derived.
std::string readText(const std::filesystem::path& file) {
    Bytes bytes;
    // readFile returns an error value that is false on success, and 1 << 20 caps the read at 1
    // MiB; a failed read is recorded as a test failure and the helper still returns the text of
    // whatever the buffer holds.
    EXPECT_FALSE(readFile(file, bytes, 1 << 20));
    return toString(bytes);
}

void writeText(const std::filesystem::path& file, std::string_view text) {
    // The parent folders are made first, so a test can place a file before SharedDefaults has ever
    // created its folder.
    std::filesystem::create_directories(file.parent_path());
    // ASSERT inside a void helper returns only from the helper, so the calling test carries on
    // after a failed write.
    ASSERT_FALSE(writeFileAtomically(file, toBytes(text)));
}

mode_t modeOf(const std::filesystem::path& path) {
    struct stat info {};
    // A failed stat leaves info zero-initialised, so the mode reads as 0 and the caller's
    // comparison fails as well.
    EXPECT_EQ(::stat(path.c_str(), &info), 0);
    // Only the permission bits are kept: a regular file with st_mode 0100600 gives 0600.
    return info.st_mode & 0777;
}

class SharedDefaultsTest : public testing::Test {
protected:
    TempDirectory temp_;
    // Members are initialised in declaration order, so temp_ exists before file_ is derived from
    // it, and file_ before defaults_ is bound to it; reordering them would read uninitialised
    // members.
    std::filesystem::path file_ = temp_ / "config" / "Tallowin" / "settings.json";
    SharedDefaults defaults_{file_};
};

TEST_F(SharedDefaultsTest, WritesAFlatObjectPrivatelyAndKeepsMembersItDoesNotKnow) {
    // The file already holds a member SharedDefaults has no accessor for, with nested content, so
    // the test can check that a rewrite keeps it as it was.
    writeText(file_, R"({"cloudFolder":"/media/sync","future":{"nested":[1,2]}})");
    ASSERT_FALSE(defaults_.setDate("lastPasswordEntry", Date{789000000.25}));
    ASSERT_FALSE(defaults_.setBoolean("showServiceIcons", false));
    ASSERT_FALSE(defaults_.setString("deviceID", "ABC"));

    // Both sides are parsed, so member order and whitespace don't matter; the result is the two
    // original members plus the three set ones, with the date stored as a plain number.
    EXPECT_EQ(parseVaultJSON(readText(file_)),
              parseVaultJSON(R"({"cloudFolder":"/media/sync","deviceID":"ABC",)"
                             R"("future":{"nested":[1,2]},"lastPasswordEntry":789000000.25,)"
                             R"("showServiceIcons":false})"));
    // After the setters have rewritten the file, only its owner may read or write it.
    EXPECT_EQ(modeOf(file_), 0600u);
    EXPECT_EQ(defaults_.date("lastPasswordEntry"), Date{789000000.25});
    EXPECT_EQ(defaults_.boolean("showServiceIcons"), false);
    EXPECT_EQ(defaults_.string("deviceID"), "ABC");

    // remove deletes just that member; cloudFolder, which this object never set, stays readable.
    ASSERT_FALSE(defaults_.remove("deviceID"));
    EXPECT_FALSE(defaults_.string("deviceID"));
    EXPECT_EQ(defaults_.string("cloudFolder"), "/media/sync");
}

TEST_F(SharedDefaultsTest, TheFirstWriteCreatesAPrivateFolder) {
    ASSERT_FALSE(defaults_.setBoolean("showServiceIcons", true));
    // Nothing existed before this write, so both the settings folder and the file are created here
    // with owner-only modes.
    EXPECT_EQ(modeOf(file_.parent_path()), 0700u);
    EXPECT_EQ(modeOf(file_), 0600u);
}

TEST_F(SharedDefaultsTest, ValuesOfTheWrongTypeReadAsAbsent) {
    // Each member has a JSON type other than the one its accessor expects: a string for a date, a
    // number for a Boolean or a string, and null for a generic value.
    writeText(file_, R"({"lastPasswordEntry":"2024-01-01","showServiceIcons":1,"deviceID":7,)"
                     R"("other":null})");
    EXPECT_FALSE(defaults_.date("lastPasswordEntry"));
    EXPECT_FALSE(defaults_.boolean("showServiceIcons"));
    EXPECT_FALSE(defaults_.string("deviceID"));
    // value treats an explicit null the same way as the missing key on the next line.
    EXPECT_FALSE(defaults_.value("other"));
    EXPECT_FALSE(defaults_.value("missing"));
}

TEST_F(SharedDefaultsTest, EveryReadSeesWhatAnotherProcessWrote) {
    ASSERT_FALSE(defaults_.setBoolean("showServiceIcons", true));
    writeText(file_, R"({"showServiceIcons":false})");
    EXPECT_EQ(defaults_.boolean("showServiceIcons"), false);
}

TEST_F(SharedDefaultsTest, UnusableFilesReadAsEmptyAndAreSetAsideOnWrite) {
    // Two hundred brackets nest arrays 100 levels deep, which the test expects to be rejected as
    // unusable.
    const std::string deep = std::string(100, '[') + std::string(100, ']');
    // The unusable contents are text that is not JSON, JSON that is not an object, a string with
    // the invalid UTF-8 byte 0xFF, excessive nesting, and one byte more than
    // kMaxSharedDefaultsBytes.
    for (const std::string& content :
         {std::string("not json"), std::string("[1,2]"), std::string("{\"a\":\"\xff\"}"),
          "{\"a\":" + deep + "}", std::string(kMaxSharedDefaultsBytes + 1, ' ')}) {
        // Only the first 20 characters label the trace, so the oversized case doesn't flood the
        // output.
        SCOPED_TRACE(content.substr(0, 20));
        writeText(file_, content);
        EXPECT_TRUE(defaults_.load().empty());
        ASSERT_FALSE(defaults_.setString("deviceID", "X"));
        // The write starts from the empty object rather than from the unusable text, so the file
        // ends up holding only the new member.
        EXPECT_EQ(readText(file_), R"({"deviceID":"X"})");
        // repairDamagedFile returns the path where the original bytes were kept, in the same
        // folder.
        const std::optional<std::filesystem::path> aside = defaults_.repairDamagedFile();
        ASSERT_TRUE(aside);
        EXPECT_EQ(aside->parent_path(), file_.parent_path());
        Bytes kept;
        // The limit is twice the maximum, so that the oversized case (maximum plus one byte) can
        // be read back whole.
        EXPECT_FALSE(readFile(*aside, kept, 2 * kMaxSharedDefaultsBytes));
        EXPECT_EQ(toString(kept), content);
    }
}

// A damaged file must not lose the sync folder or the device's identity: what can still be
// read is kept, and the damaged file stays next to it, untouched.
TEST_F(SharedDefaultsTest, ADamagedFileKeepsWhatCanBeReadAndIsSetAside) {
    const std::string id = "6F9619FF-8B86-D011-B42D-00C04FC964FF";
    const Json expected = {{"deviceID", id}, {"syncFolder", "/home/a/Sync"}};
    const std::string member = R"("deviceID":")" + id + R"(")";
    // Each text keeps deviceID and syncFolder intact around one kind of damage; salvage must
    // recover exactly those two members and drop everything broken.
    const std::string texts[] = {
        "{" + member + R"(,"syncFolder":"/home/a/Sync",})",                    // trailing comma
        "{" + member + R"(,"lost":tru,"syncFolder":"/home/a/Sync"})",          // a broken value
        "{" + member + R"(,,"lost":{"a":[1,2}},"syncFolder":"/home/a/Sync"})", // broken nesting
        "{" + member + R"(, 7:1, "syncFolder":"/home/a/Sync"})",               // a number as name
        "{" + member + R"(,"syncFolder":"/home/a/Sync","lastPassw)",           // cut off
        " {" + member + R"(,"syncFolder":"/home/a/Sync","lost":"cut)",         // cut in a string
    };
    int round = 0;
    for (const std::string& text : texts) {
        SCOPED_TRACE(text);
        writeText(file_, text);
        // A new object per round, so nothing from the previous round's file or repair state
        // carries over.
        SharedDefaults defaults(file_);
        EXPECT_EQ(defaults.load(), expected);
        // currentDeviceID finds the salvaged identifier instead of creating a new one, so a
        // damaged file does not change the device's identity.
        EXPECT_EQ(currentDeviceID(defaults), id);
        EXPECT_EQ(readText(file_), text); // reading alone changes nothing

        // The first write replaces the damaged text with well-formed JSON of the salvaged members
        // plus the new one.
        ASSERT_FALSE(defaults.setBoolean("showServiceIcons", true));
        Json written = expected;
        written["showServiceIcons"] = true;
        EXPECT_EQ(Json::parse(readText(file_)), written);
        const std::optional<std::filesystem::path> aside = defaults.repairDamagedFile();
        ASSERT_TRUE(aside);
        // Asides from earlier rounds are still there, so each new one gets a numeric suffix and
        // none is overwritten: round 0 gives settings.json.damaged and round 1 gives
        // settings.json.damaged-2.
        EXPECT_EQ(aside->filename(), round == 0
                                         ? std::string("settings.json.damaged")
                                         : "settings.json.damaged-" + std::to_string(round + 1));
        EXPECT_EQ(readText(*aside), text);
        EXPECT_FALSE(defaults.repairDamagedFile()); // told once
        ++round;
    }
}

TEST(SalvageSharedDefaults, ReadsNothingFromTextThatIsNoObject) {
    // Text that doesn't start with an object, or ends before any member is complete ("{\"a\":" has
    // no value), salvages to an empty object.
    for (const char* text : {"", "[1]", "\"a\"", "{", "{\"a\"", "{\"a\":", "}{\"a\":1}"}) {
        EXPECT_EQ(salvageSharedDefaults(text), Json::object()) << text;
    }
    // A duplicate name keeps its last value, and a brace inside a string does not close any
    // nesting.
    EXPECT_EQ(salvageSharedDefaults(R"({"a":1,"a":2,"b":[{"c":"}"}]})"),
              Json::parse(R"({"a":2,"b":[{"c":"}"}]})"));
}

TEST_F(SharedDefaultsTest, AFileThatCannotBeReadIsNotOverwritten) {
    std::filesystem::create_directories(file_); // a folder where the file should be
    // With a folder where the file should be, reading fails, so the setter reports an error
    // instead of replacing it.
    EXPECT_TRUE(defaults_.setString("deviceID", "X"));
    EXPECT_TRUE(std::filesystem::is_directory(file_));
}

TEST_F(SharedDefaultsTest, AValueThatIsNotUTF8IsRefusedAndTheFileKept) {
    ASSERT_FALSE(defaults_.setString("syncFolder", "/home/a"));
    // A lone 0xE9 byte is not a valid UTF-8 sequence, so the write is refused with
    // illegal_byte_sequence and the earlier value stays.
    EXPECT_EQ(defaults_.setString("syncFolder", "/home/caf\xE9"),
              std::make_error_code(std::errc::illegal_byte_sequence));
    EXPECT_EQ(defaults_.string("syncFolder"), "/home/a");
}

TEST_F(SharedDefaultsTest, ConcurrentWritersLoseNoUpdate) {
    std::vector<std::thread> writers;
    for (int w = 0; w < 4; ++w) {
        writers.emplace_back([this, w] {
            // Each thread writes 25 distinct keys through its own object, so only the file can
            // combine the four writers' updates.
            SharedDefaults own(file_); // as another process would
            for (int i = 0; i < 25; ++i) {
                (void)own.set("writer" + std::to_string(w) + "-" + std::to_string(i), Json(i));
            }
        });
    }
    for (auto& writer : writers) {
        writer.join();
    }
    // 4 writers × 25 keys = 100; fewer would mean that one read-modify-write overwrote another
    // writer's key.
    EXPECT_EQ(defaults_.load().size(), 100u);
}

TEST_F(SharedDefaultsTest, DeviceIdentifierIsCreatedOnceAndKept) {
    std::set<std::string> seen;
    std::vector<std::thread> callers;
    // Guards seen, which all four threads insert into.
    std::mutex mutex;
    for (int c = 0; c < 4; ++c) {
        callers.emplace_back([&] {
            SharedDefaults own(file_);
            const std::string id = currentDeviceID(own);
            std::lock_guard lock(mutex);
            seen.insert(id);
        });
    }
    for (auto& caller : callers) {
        caller.join();
    }
    // All four callers got the same identifier, so only one of them created it and the others read
    // it.
    ASSERT_EQ(seen.size(), 1u);
    const std::string id = *seen.begin();
    ASSERT_TRUE(Uuid::parse(id));
    // Formatting the parsed value gives back the same text, so the identifier is stored in
    // canonical form.
    EXPECT_EQ(Uuid::parse(id)->toString(), id); // upper-case canonical
    EXPECT_EQ(currentDeviceID(defaults_), id);
    // A fresh object reads the same identifier from the file, as after a restart.
    EXPECT_EQ(currentDeviceID(*std::make_unique<SharedDefaults>(file_)), id); // a restart
    EXPECT_EQ(defaults_.string("deviceID"), id);
}

TEST_F(SharedDefaultsTest, DeviceIdentifierOfTheWrongTypeIsReplaced) {
    // A numeric deviceID counts as absent, so a new identifier replaces it while the other member
    // survives.
    writeText(file_, R"({"deviceID":42,"showServiceIcons":true})");
    const std::string id = currentDeviceID(defaults_);
    EXPECT_TRUE(Uuid::parse(id));
    EXPECT_EQ(defaults_.string("deviceID"), id);
    EXPECT_EQ(defaults_.boolean("showServiceIcons"), true);
}

TEST(UserDirectories, FollowTheXdgConventionWithHomeFallbacks) {
    struct Case {
        Environment::Variables variables;
        std::filesystem::path data;
        std::filesystem::path config;
    };
    // With only HOME, the defaults under it apply; absolute XDG values are used as given; a
    // relative or empty value is ignored and the HOME fallback applies.
    const Case cases[] = {
        {{{"HOME", "/home/ana"}}, "/home/ana/.local/share", "/home/ana/.config"},
        {{{"HOME", "/home/ana"}, {"XDG_DATA_HOME", "/d"}, {"XDG_CONFIG_HOME", "/c"}}, "/d", "/c"},
        {{{"HOME", "/home/ana"}, {"XDG_DATA_HOME", "rel/d"}, {"XDG_CONFIG_HOME", ""}},
         "/home/ana/.local/share",
         "/home/ana/.config"},
    };
    for (const auto& c : cases) {
        const auto directories = UserDirectories::from(Environment(c.variables));
        EXPECT_EQ(directories.dataHome, c.data);
        EXPECT_EQ(directories.configHome, c.config);
    }
    // The settings file is Tallowin/settings.json under configHome; dataHome plays no part.
    EXPECT_EQ(sharedDefaultsFile(UserDirectories{"/d", "/c"}), "/c/Tallowin/settings.json");
}

TEST(SharedDirectory, IsCreatedPrivatelyOnDemandAndFailureIsIgnored) {
    TempDirectory temp;
    // The data folder's parents don't exist yet; sharedDirectory is expected to create them along
    // with Tallowin.
    const UserDirectories directories{temp / "a" / "share", temp / "config"};
    const auto folder = sharedDirectory(directories);
    EXPECT_EQ(folder, temp / "a" / "share" / "Tallowin");
    EXPECT_TRUE(std::filesystem::is_directory(folder));
    EXPECT_EQ(modeOf(folder), 0700u);

    // A file named blocked makes it impossible to create a folder beneath it.
    writeText(temp / "blocked", "a file, not a folder");
    // Creation fails, but the path is returned all the same rather than an error.
    EXPECT_EQ(sharedDirectory(UserDirectories{temp / "blocked", temp / "c"}),
              temp / "blocked" / "Tallowin");
}

} // namespace
} // namespace tallowin
