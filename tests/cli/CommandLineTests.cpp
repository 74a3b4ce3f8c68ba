// SPDX-License-Identifier: GPL-3.0-or-later
#include "cli/CommandLine.h"
#include "cli/PasswordPrompt.h"

#include <cstdio>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace tallowin {
namespace {

using testing::ElementsAre;

// Checks the argument parser against a small option table, and the line reader that passwords come
// through. Each OptionDefinition names an option, says whether it takes a value and gives its
// placeholder. parseArguments splits a list into positionals and option values, throwing
// UsageError on anything the table doesn't allow. The input tests read from an in-memory FILE made
// with fmemopen, so readSecretLine and PasswordPrompt run without a terminal.
const std::vector<OptionDefinition> kOptions = {
    {"json", false, {}, {}},
    {"issuer", true, "NAME", {}},
    {"digits", true, "N", {}},
};

TEST(ParseArguments, ReadsOptionsFlagsAndPositionals) {
    // A lone `-` is positional, and after `--` everything is, even text that looks like an option.
    const ParsedArguments parsed = parseArguments(
        {"one", "--issuer", "Git Hub", "--json", "--digits=8", "-", "--", "--json", "-x"},
        kOptions);
    EXPECT_THAT(parsed.positional, ElementsAre("one", "-", "--json", "-x"));
    EXPECT_EQ(parsed.value("issuer"), "Git Hub");
    EXPECT_EQ(parsed.value("digits"), "8");
    EXPECT_TRUE(parsed.has("json"));
    EXPECT_FALSE(parsed.has("help"));
    // A flag is present but carries no value.
    EXPECT_EQ(parsed.value("json"), std::nullopt);

    EXPECT_EQ(parseArguments({"--issuer="}, kOptions).value("issuer"), "");
    // An option that takes a value consumes the next argument even when it starts with dashes.
    EXPECT_EQ(parseArguments({"--issuer", "--json"}, kOptions).value("issuer"), "--json");
    // help is recognised without being in the table.
    EXPECT_TRUE(parseArguments({"--help"}, kOptions).has("help"));
}

TEST(ParseArguments, RefusesWhatItDoesNotKnow) {
    // Unknown long options, any short option, a missing value, a value on a flag, and an option
    // given twice in either spelling are all refused.
    const std::vector<std::vector<std::string>> wrong = {
        {"--unknown"},        {"-j"},
        {"--issuer"},         {"--json=yes"},
        {"--json", "--json"}, {"--issuer=a", "--issuer", "b"},
    };
    for (const auto& arguments : wrong) {
        EXPECT_THROW((void)parseArguments(arguments, kOptions), UsageError) << arguments.front();
    }
}

TEST(ReadSecretLine, TakesOneLineAtATime) {
    const char text[] = "first\r\n\nlast without newline";
    // sizeof minus one keeps the array's terminating NUL out of the stream.
    std::FILE* input = fmemopen(const_cast<char*>(text), sizeof text - 1, "r");
    ASSERT_NE(input, nullptr);
    std::string line;
    ASSERT_TRUE(readSecretLine(input, line));
    // CR LF endings lose both characters.
    EXPECT_EQ(line, "first");
    ASSERT_TRUE(readSecretLine(input, line));
    EXPECT_EQ(line, "");
    ASSERT_TRUE(readSecretLine(input, line));
    EXPECT_EQ(line, "last without newline");
    // The last line is returned even without a newline; only the next call reports end of input.
    EXPECT_FALSE(readSecretLine(input, line));
    std::fclose(input);
}

TEST(PasswordPrompt, StandardInputGivesOneLinePerPasswordAndANewOneTwice) {
    const char text[] = "master pass\nshort\nlong enough 1\nlong enough 1\n";
    std::FILE* input = fmemopen(const_cast<char*>(text), sizeof text - 1, "r");
    ASSERT_NE(input, nullptr);
    PasswordPrompt prompt(true, input);
    EXPECT_EQ(prompt.ask("Master password: "), "master pass");
    // The too-short password is refused before any confirmation is read. The next askNew still
    // finds both "long enough 1" lines.
    EXPECT_THROW((void)prompt.askNew("New: ", "Again: "), CommandError);
    EXPECT_EQ(prompt.askNew("New: ", "Again: "), "long enough 1");
    // With the input used up, asking again throws instead of returning an empty password.
    EXPECT_THROW((void)prompt.ask("More: "), CommandError);
    std::fclose(input);
}

} // namespace
} // namespace tallowin
