// SPDX-License-Identifier: GPL-3.0-or-later
#include "icons/PageIconLinks.h"

#include <gtest/gtest.h>

namespace tallowin {
namespace {

using Urls = std::vector<std::string>;
// The base ends in a slash, so "b.png" resolves into /home/ while "/a.png" replaces the whole
// path.
constexpr const char* kBase = "https://site.example/home/";

// One page and the exact list of URLs expected from it, in order; name becomes the gtest parameter
// name.
struct LinkCase {
    const char* name;
    std::string page;
    Urls expected;
};

// Makes gtest print the case name instead of the raw page bytes in failure output.
void PrintTo(const LinkCase& c, std::ostream* out) {
    *out << c.name;
}

class PageIconLinksTest : public testing::TestWithParam<LinkCase> {};

TEST_P(PageIconLinksTest, FindsTheDeclaredIconsBestFirst) {
    EXPECT_EQ(pageIconLinks(GetParam().page, kBase), GetParam().expected);
}

// The expectations pin the ranking. In the second case, an icon without sizes lands between 192
// and 32, ahead of the later 32x32 link. An apple-touch icon without sizes lands between 181 and
// 32. Rejected tags, empty hrefs, hrefs that form no URL and unclosed tags yield nothing, while
// other schemes and duplicates are kept. The last lambda names each case by its name field.
INSTANTIATE_TEST_SUITE_P(
    Pages, PageIconLinksTest,
    testing::Values(
        LinkCase{"quotingStylesAndLetterCase",
                 R"(<LINK REL="Icon" HREF="/a.png" SIZES="64x64">)"
                 R"(<link rel='shortcut icon' href='b.png' sizes='48x48'>)"
                 R"(<link rel=icon href=//cdn.example/c.png sizes=40X40>)",
                 {"https://site.example/a.png", "https://site.example/home/b.png",
                  "https://cdn.example/c.png"}},
        LinkCase{"sizesDecideTheOrderAndEqualSizesKeepDocumentOrder",
                 R"(<link rel="icon" href="/16.png" sizes="16x16">)"
                 R"(<link rel="icon" href="/first32.png">)"
                 R"(<link rel="icon" href="/192.png" sizes="192x192">)"
                 R"(<link rel="icon" href="/second32.png" sizes="32x32">)",
                 {"https://site.example/192.png", "https://site.example/first32.png",
                  "https://site.example/second32.png", "https://site.example/16.png"}},
        LinkCase{"appleTouchWithoutSizesRanksAs180",
                 R"(<link rel="icon" sizes="32x32" href="/32.png">)"
                 R"(<link rel="apple-touch-icon" href="/touch.png">)"
                 R"(<link rel="icon" sizes="181x181" href="/181.png">)",
                 {"https://site.example/181.png", "https://site.example/touch.png",
                  "https://site.example/32.png"}},
        LinkCase{"unreadableSizesFallBack",
                 R"(<link rel="icon" sizes="any" href="/any.png">)"
                 R"(<link rel="icon" sizes="x64" href="/x64.png">)"
                 R"(<link rel="icon" sizes="100" href="/100.png">)"
                 R"(<link rel="apple-touch-icon" sizes=" 57x57" href="/spaced.png">)",
                 {"https://site.example/spaced.png", "https://site.example/100.png",
                  "https://site.example/any.png", "https://site.example/x64.png"}},
        LinkCase{"maskIconsStylesheetsAndOtherTagsAreSkipped",
                 R"(<link rel="mask-icon" href="/mask.svg" sizes="512x512">)"
                 R"(<link rel="stylesheet" href="/style.css">)"
                 R"(<linkicon rel="icon" href="/not-a-link.png">)"
                 R"(<a rel="icon" href="/anchor.png"></a>)"
                 R"(<link href="/no-rel.png">)"
                 R"(<link rel="icon">)"
                 R"(<link rel="icon" href="">)"
                 R"(<link rel="icon" href="/ok.png">)",
                 {"https://site.example/ok.png"}},
        LinkCase{"hrefsThatFormNoURLAreSkipped",
                 "<link rel=\"icon\" href=\"/with space.png\">"
                 "<link rel=\"icon\" href=\"/caf\xC3\xA9.png\">"
                 "<link rel=\"icon\" href=\"http://[bad/x.png\">"
                 "<link rel=\"icon\" href=\"/fine%20name.png\">",
                 {"https://site.example/fine%20name.png"}},
        LinkCase{"otherSchemesAndDuplicatesStay",
                 R"(<link rel="icon" href="http://site.example/plain.png" sizes="64x64">)"
                 R"(<link rel="icon" href="data:image/png;base64,AAAA" sizes="48x48">)"
                 R"(<link rel="icon" href="/same.png"><link rel="icon" href="/same.png">)",
                 {"http://site.example/plain.png", "data:image/png;base64,AAAA",
                  "https://site.example/same.png", "https://site.example/same.png"}},
        LinkCase{"attributesAcrossLinesAndWithSpacesAroundTheEqualsSign",
                 "<link\n  rel = \"icon\"\n  href =\t'/lines.png'\n  sizes= \"96x96\"\n/>",
                 {"https://site.example/lines.png"}},
        LinkCase{"anUnclosedTagEndsTheSearch",
                 R"(<link rel="icon" href="/first.png"><link rel="icon" href="/open.png")",
                 {"https://site.example/first.png"}},
        LinkCase{"anUnclosedQuoteIsPartOfAnUnquotedValue",
                 R"(<link rel=icon href="/broken.png sizes=16x16>)",
                 {}},
        LinkCase{"emptyAndBinaryPages", std::string("\0\xFF<link\0rel=icon>", 16), {}}),
    [](const testing::TestParamInfo<LinkCase>& info) { return info.param.name; });

TEST(PageIconLinks, ReadsOnlyTheFirst300000Bytes) {
    const std::string link = R"(<link rel="icon" href="/late.png">)";
    // Pads the page so the link's closing '>' is the last byte within kMaxPageBytes.
    std::string page(kMaxPageBytes - link.size(), ' ');
    EXPECT_EQ(pageIconLinks(page + link, kBase), Urls{"https://site.example/late.png"});
    // One more leading space pushes that '>' past the limit, so the link is no longer found.
    page.push_back(' ');
    EXPECT_TRUE(pageIconLinks(page + link, kBase).empty());
}

TEST(PageIconLinks, ResolvesAgainstTheBaseItIsGiven) {
    const std::string page = R"(<link rel="icon" href="../up.png"><link rel="icon" href="?v=2">)";
    // "../up.png" from /a/b/ climbs to /a/up.png, and "?v=2" keeps the base path. A base that is
    // not a URL yields no links at all.
    EXPECT_EQ(pageIconLinks(page, "https://www.site.example/a/b/"),
              (Urls{"https://www.site.example/a/up.png", "https://www.site.example/a/b/?v=2"}));
    EXPECT_TRUE(pageIconLinks(page, "not a url").empty());
}

TEST(PageIconLinks, AttributeValuesFollowTheFirstPlaceThatFits) {
    // These pin tagAttribute's matching. A name after a hyphen counts, so data-rel supplies "x".
    // One inside a longer word, as in prel, does not. An empty value after '=' gives nullopt, and
    // a bare rel without '=' is passed over for the next one.
    EXPECT_EQ(tagAttribute(R"(<link data-rel="x" rel="icon">)", "rel"), "x");
    EXPECT_EQ(tagAttribute(R"(<link prel="x" rel="icon">)", "rel"), "icon");
    EXPECT_EQ(tagAttribute(R"(<link rel= >)", "rel"), std::nullopt);
    EXPECT_EQ(tagAttribute(R"(<link rel rel=icon>)", "rel"), "icon");
}

} // namespace
} // namespace tallowin
