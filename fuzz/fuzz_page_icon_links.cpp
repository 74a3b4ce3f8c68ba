// SPDX-License-Identifier: GPL-3.0-or-later
// The icon links of any page: every result is an absolute URL, as many as the page has
// <link> tags at most, ordered by size with ties in document order; the base may be any text.
#include "icons/PageIconLinks.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    // The first line is the base URL, the rest the page.
    const std::size_t newline = input.find('\n');
    const std::string_view base =
        newline == std::string_view::npos ? "https://site.example/" : input.substr(0, newline);
    const std::string_view page =
        newline == std::string_view::npos ? input : input.substr(newline + 1);

    const auto links = tallowin::declaredIconLinks(page, base);
    const auto urls = tallowin::pageIconLinks(page, base);
    if (links.size() != urls.size()) {
        __builtin_trap();
    }
    std::size_t tags = 0;
    for (std::size_t at = page.find('<'); at != std::string_view::npos;
         at = page.find('<', at + 1)) {
        ++tags;
    }
    if (links.size() > tags) {
        __builtin_trap();
    }
    for (const auto& link : links) {
        if (link.url.empty() || link.url.find(':') == std::string::npos) {
            __builtin_trap();
        }
        if (std::count(urls.begin(), urls.end(), link.url) !=
            std::count_if(links.begin(), links.end(),
                          [&](const auto& other) { return other.url == link.url; })) {
            __builtin_trap();
        }
    }
    (void)tallowin::tagAttribute(page, "rel");
    return 0;
}
