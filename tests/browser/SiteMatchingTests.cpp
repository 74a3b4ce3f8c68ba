// SPDX-License-Identifier: GPL-3.0-or-later
#include "browser/SiteMatching.h"

#include <gtest/gtest.h>

namespace tallowin {
namespace {

struct TextCase {
    std::string input;
    std::string expected;
};

TEST(SiteMatchingTest, NormalizedHost) {
    const TextCase cases[] = {
        {"  WWW.Example.COM  ", "example.com"},
        {"https://WWW.Example.com/path?q=1#top", "example.com"},
        {"http://user:secret@Sub.Example.com:8443/x", "sub.example.com"},
        {"//www.example.com/x", "example.com"},
        {"www.www.example.com", "www.example.com"},
        {"HTTPS://WWW.WWW.EXAMPLE.COM/", "www.example.com"},
        {"\n\t example.com\r\n", "example.com"},
        {"\u00A0example.com\u2028", "example.com"},
        {"example.com", "example.com"},
        {"example.com/login", "example.com/login"}, // no scheme: left as it is
        {"localhost:8080", "localhost:8080"},       // reads as a scheme, has no host
        {"https://Bücher.example/x", "bücher.example"},
        {"https://exa mple.com/", "https://exa mple.com/"}, // not a URL
        {"file:///etc/hosts", "file:///etc/hosts"},         // URL without a host
        // Paths and queries the strict grammar refuses still give their page's host.
        {"https://www.example.com/?a[]=1", "example.com"},
        {"https://example.com/a b|c{d}", "example.com"},
        {"https://example.com/#a#b", "example.com"},
        {"https://Example.com:8443?q=%zz", "example.com"},
        {"https://%c3.example/", "%c3.example"}, // an escape that is no UTF-8 stays escaped
        {"www.", ""},
        {"", ""},
        {" \t\n ", ""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(normalizedHost(c.input), c.expected) << "input: " << c.input;
    }
}

TEST(SiteMatchingTest, RegistrableDomain) {
    const TextCase cases[] = {
        {"r.co.uk", "r.co.uk"},
        {"co.uk", "co.uk"},
        {"p.r.com.au", "r.com.au"},
        {"p.q.r.co.uk", "r.co.uk"},
        {"p.q.r", "q.r"},
        {"mail.example.com.gr", "example.com.gr"},
        {"a.b.co", "b.co"},
        {"https://www.Mail.Google.com/x", "google.com"},
        {"example.com.", "example.com"},
        {"a..b", "a.b"},
        {"localhost", "localhost"},
        {"...", ""},
        {"", ""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(registrableDomain(c.input), c.expected) << "input: " << c.input;
    }
}

TEST(SiteMatchingTest, ServiceKeywordsDropShortWordsAndStopWordsButKeepDuplicates) {
    EXPECT_EQ(serviceKeywords("My GitHub Account (work) - github.com"),
              (std::vector<std::string>{"github", "work", "github"}));
    EXPECT_EQ(serviceKeywords("AWS io x1 Zürich_Bank"),
              (std::vector<std::string>{"aws", "zürich", "bank"}));
    EXPECT_TRUE(serviceKeywords("").empty());
}

TEST(SiteMatchingTest, DomainFromText) {
    const std::pair<std::string, std::optional<std::string>> cases[] = {
        {" Example.COM\t", "example.com"},
        {"sub.my-site.io", "sub.my-site.io"},
        {"example", std::nullopt},            // no dot
        {"me@example.com", std::nullopt},     // at sign
        {"my site.com", std::nullopt},        // space inside
        {"example.123", std::nullopt},        // numeric last label
        {"example.c", std::nullopt},          // one-letter last label
        {"example.co1", std::nullopt},        // last label not all letters
        {"ex_ample.com", std::nullopt},       // outside [a-z0-9-]
        {".example.com", std::nullopt},       // empty label
        {"example..com", std::nullopt},       // empty label
        {"example.com.", std::nullopt},       // empty label
        {"\nexample.com", std::nullopt},      // line breaks are not trimmed
        {"bücher.example", std::nullopt},     // not ASCII
        {"https://example.com", std::nullopt} // colon, slashes
    };
    for (const auto& [input, expected] : cases) {
        EXPECT_EQ(domainFromText(input), expected) << "input: " << input;
    }
}

Account makeTestAccount(std::string issuer, std::string label,
                        std::vector<std::string> websites = {}) {
    Account account;
    account.id = *Uuid::parse("3F2504E0-4F89-41D3-9A0C-0305E82C3301");
    account.issuer = std::move(issuer);
    account.label = std::move(label);
    account.secret = "JBSWY3DPEHPK3PXP";
    account.websites = std::move(websites);
    return account;
}

TEST(SiteMatchingTest, ServiceDomain) {
    struct Case {
        Account account;
        std::optional<std::string> expected;
    };
    const Case cases[] = {
        {makeTestAccount("Whatever", "", {"https://www.GitHub.com/login", "x.org"}), "github.com"},
        {makeTestAccount("gitlab.com", "", {" ", "x.org"}),
         "gitlab.com"}, // only the first is tried
        {makeTestAccount("Example.ORG", "alice"), "example.org"},
        {makeTestAccount("ACME", "Portal.Acme.io:alice"), "portal.acme.io"},
        {makeTestAccount("ACME", "::portal.acme.io:alice"), "portal.acme.io"},
        {makeTestAccount("ACME", "alice:portal.acme.io"), std::nullopt}, // first piece only
        {makeTestAccount(" Google Workspace ", "alice"), "google.com"},
        {makeTestAccount("Ubiquiti", ""), "account.ui.com"},
        {makeTestAccount("GitHub Enterprise", ""), "github.com"},
        {makeTestAccount("My Amazon Web Services", ""), "amazon.com"}, // first catalogued word
        {makeTestAccount("Unknown Corp", "alice@example.com"), std::nullopt},
        {makeTestAccount("", ""), std::nullopt},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(serviceDomain(c.account), c.expected)
            << "issuer: " << c.account.issuer << ", label: " << c.account.label;
    }
}

struct ScoreCase {
    std::string name;
    Account account;
    std::string host;
    int expected;
};

void PrintTo(const ScoreCase& c, std::ostream* out) {
    *out << c.name;
}

class MatchScoreTest : public testing::TestWithParam<ScoreCase> {};

TEST_P(MatchScoreTest, Scores) {
    const auto& c = GetParam();
    const LearnedSites learned{
        {"login.learned.example", {"3F2504E0-4F89-41D3-9A0C-0305E82C3301"}},
        {"parent.example", {"3F2504E0-4F89-41D3-9A0C-0305E82C3301"}},
        {"other.example", {"00000000-0000-0000-0000-000000000000"}},
    };
    EXPECT_EQ(matchScore(c.account, c.host, learned), c.expected);
}

INSTANTIATE_TEST_SUITE_P(
    Levels, MatchScoreTest,
    testing::Values(
        ScoreCase{"WebsiteFitsSubdomain", makeTestAccount("Zzz", "", {"q.r"}), "p.q.r", 100},
        ScoreCase{"WebsiteIsURL", makeTestAccount("Zzz", "", {"https://www.Q.r/x"}), "WWW.q.r",
                  100},
        ScoreCase{"WebsiteNotOnLabelBoundary", makeTestAccount("Zzz", "", {"q.r"}), "pq.r", 0},
        ScoreCase{"BlankWebsiteSkipped", makeTestAccount("Zzz", "", {" ", "q.r"}), "q.r", 100},
        ScoreCase{"LearnedHost", makeTestAccount("Zzz", ""), "https://login.learned.example/", 95},
        ScoreCase{"LearnedRegistrableDomain", makeTestAccount("Zzz", ""), "a.b.parent.example", 95},
        ScoreCase{"LearnedForAnotherAccount", makeTestAccount("Zzz", ""), "other.example", 0},
        ScoreCase{"HostWrittenInLabel", makeTestAccount("Team Portal", "alice@Q.Example"),
                  "q.example", 90},
        ScoreCase{"CatalogueWholeIssuer", makeTestAccount("Amazon Web Services", ""),
                  "console.aws.amazon.com", 85},
        ScoreCase{"CatalogueKeyWithDot", makeTestAccount(" Account.UI.com ", ""),
                  "sso.account.ui.com", 85},
        ScoreCase{"CatalogueWordsInLongerIssuer",
                  makeTestAccount("My Amazon Web Services Login", ""), "console.aws.amazon.com",
                  75},
        ScoreCase{"CatalogueThreeLetterWord", makeTestAccount("Acme AWS Account", ""),
                  "signin.aws.amazon.com", 75},
        ScoreCase{"IssuerWordIsSiteName", makeTestAccount("Fabrikam", ""), "login.fabrikam.org",
                  70},
        ScoreCase{"DomainWrittenInLabel", makeTestAccount("Corp", "bob@contoso.com"),
                  "mail.contoso.com", 65},
        ScoreCase{"IssuerWordInsideHostLabel", makeTestAccount("Northwind Traders", ""),
                  "sso.northwindtraders.example", 40},
        ScoreCase{"ThreeLetterWordNeverInsideLabel", makeTestAccount("Abc", ""), "abcdef.example",
                  0},
        ScoreCase{"FourLetterWordInsideLabel", makeTestAccount("Abcd", ""), "abcdef.example", 40},
        ScoreCase{"WordInsideLastLabelOnly", makeTestAccount("Abcd", ""), "example.abcdef", 0},
        ScoreCase{"LabelNeverFeedsCatalogue", makeTestAccount("", "github"), "github.com", 0},
        ScoreCase{"Unrelated", makeTestAccount("Unrelated", "alice"), "example.com", 0},
        ScoreCase{"EmptyHost", makeTestAccount("Zzz", "", {"q.r"}), "", 0},
        ScoreCase{"BlankHost", makeTestAccount("Zzz", " ", {"q.r"}), " \t ", 0},
        // A host of dots has no registrable domain; an empty one is in every text.
        ScoreCase{"HostOfDots", makeTestAccount("Zzz", "alice"), "...", 0}),
    [](const testing::TestParamInfo<ScoreCase>& info) { return info.param.name; });

} // namespace
} // namespace tallowin
