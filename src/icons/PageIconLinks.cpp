// SPDX-License-Identifier: GPL-3.0-or-later
#include "icons/PageIconLinks.h"

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <uriparser/Uri.h>

namespace tallowin {

namespace {

// Bytes of non-ASCII characters count as letters, as in any word of the page's script.
bool isWordByte(unsigned char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_' ||
           c >= 0x80;
}

bool isSpaceByte(unsigned char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

// Lowers ASCII only: every other byte, UTF-8 included, passes unchanged, so a lowered string keeps
// its length and its offsets.
char lower(char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

std::string lowered(std::string_view text) {
    std::string result(text);
    std::transform(result.begin(), result.end(), result.begin(), lower);
    return result;
}

/// Whether `text` holds `word` (lower case) at `at`, in any letter case.
bool hasWordAt(std::string_view text, std::size_t at, std::string_view word) {
    // Callers keep at <= text.size(), so this difference is the count of bytes left.
    if (text.size() - at < word.size()) {
        return false;
    }
    for (std::size_t i = 0; i < word.size(); ++i) {
        // Only the text side is lowered, so word must already be in lower case.
        if (lower(text[at + i]) != word[i]) {
            return false;
        }
    }
    return true;
}

/// The size before the first "x" of a sizes value, or nothing when that is no decimal
/// integer ("180x180" gives 180; "any", "x32" and " 180" give nothing).
std::optional<std::int64_t> declaredSize(std::string_view sizes) {
    const std::string value = lowered(sizes);
    std::string_view number(value);
    // With no 'x', find gives npos and the whole value stays: "32" gives "32", "16x16" gives "16".
    number = number.substr(0, number.find('x'));
    // One leading '+' is stripped for from_chars; "+16x16" gives 16, while "+-5" gives nothing.
    if (!number.empty() && number.front() == '+') {
        number.remove_prefix(1);
        if (!number.empty() && number.front() == '-') {
            return std::nullopt;
        }
    }
    std::int64_t size = 0;
    const auto [end, error] = std::from_chars(number.data(), number.data() + number.size(), size);
    // The end check rejects trailing text, so "18a" gives nothing.
    if (number.empty() || error != std::errc() || end != number.data() + number.size()) {
        return std::nullopt;
    }
    return size;
}

/// Frees a parsed URI when it goes.
struct ParsedURI {
    UriUriA uri{};
    // Only a successful parse is freed; copying is deleted so the same members are never freed
    // twice.
    bool parsed = false;
    explicit ParsedURI(std::string_view text) {
        const char* errorPos = nullptr;
        parsed = uriParseSingleUriExA(&uri, text.data(), text.data() + text.size(), &errorPos) ==
                 URI_SUCCESS;
    }
    ParsedURI(const ParsedURI&) = delete;
    ParsedURI& operator=(const ParsedURI&) = delete;
    ~ParsedURI() {
        if (parsed) {
            uriFreeUriMembersA(&uri);
        }
    }
};

} // namespace

std::optional<std::string_view> tagAttribute(std::string_view tag, std::string_view name) {
    // name \s* = \s* ("..." | '...' | a run of anything but white space and '>'), the name at
    // the start of a word; the first place where all of it fits wins.
    for (std::size_t i = 0; i < tag.size(); ++i) {
        // The name must start a word: in "xhref=" the 'x' before it blocks a match for href.
        if ((i > 0 && isWordByte(static_cast<unsigned char>(tag[i - 1]))) ||
            !hasWordAt(tag, i, name)) {
            continue;
        }
        std::size_t j = i + name.size();
        while (j < tag.size() && isSpaceByte(static_cast<unsigned char>(tag[j]))) {
            ++j;
        }
        // A name with no '=' after it is passed over, and scanning goes on, so a later occurrence
        // can still match.
        if (j >= tag.size() || tag[j] != '=') {
            continue;
        }
        ++j;
        while (j < tag.size() && isSpaceByte(static_cast<unsigned char>(tag[j]))) {
            ++j;
        }
        if (j < tag.size() && (tag[j] == '"' || tag[j] == '\'')) {
            // The value runs to the next copy of the same quote character, so a " value may hold '
            // and the reverse.
            const std::size_t close = tag.find(tag[j], j + 1);
            if (close != std::string_view::npos) {
                return tag.substr(j + 1, close - j - 1);
            }
            // An unclosed quote is part of an unquoted value.
        }
        std::size_t end = j;
        while (end < tag.size() && !isSpaceByte(static_cast<unsigned char>(tag[end])) &&
               tag[end] != '>') {
            ++end;
        }
        // An empty unquoted value, as in "rel= >", yields nothing and the scan goes on.
        if (end > j) {
            return tag.substr(j, end - j);
        }
    }
    return std::nullopt;
}

std::string resolveURL(std::string_view base, std::string_view reference) {
    ParsedURI baseURI(base);
    ParsedURI referenceURI(reference);
    // The base must carry a scheme; a relative base gives empty text.
    if (!baseURI.parsed || !referenceURI.parsed || baseURI.uri.scheme.first == nullptr) {
        return {};
    }
    UriUriA resolved{};
    if (uriAddBaseUriExA(&resolved, &referenceURI.uri, &baseURI.uri, URI_RESOLVE_STRICTLY) !=
        URI_SUCCESS) {
        // resolved may hold members even after a failed resolve, so it is freed here too.
        uriFreeUriMembersA(&resolved);
        return {};
    }
    std::string text;
    int length = 0;
    if (uriToStringCharsRequiredA(&resolved, &length) == URI_SUCCESS) {
        // The count excludes the terminating NUL; the buffer gets one byte more for it, and the
        // resize after a successful write trims it.
        text.resize(static_cast<std::size_t>(length) + 1);
        if (uriToStringA(text.data(), &resolved, length + 1, nullptr) == URI_SUCCESS) {
            text.resize(static_cast<std::size_t>(length));
        } else {
            text.clear();
        }
    }
    uriFreeUriMembersA(&resolved);
    return text;
}

std::vector<PageIconLink> declaredIconLinks(std::string_view page, std::string_view baseURL) {
    // Only the first kMaxPageBytes bytes are scanned, so a tag that starts before the cut but
    // closes after it is never found.
    page = page.substr(0, std::min(page.size(), kMaxPageBytes));
    std::vector<PageIconLink> links;
    std::size_t position = 0;
    while (true) {
        // <link followed by the end of a word, then anything up to the next '>'.
        const std::size_t start = page.find('<', position);
        if (start == std::string_view::npos) {
            break;
        }
        // nameEnd is the index just past "<link". A word byte there, as in "<linkx", rejects the
        // tag; "<link>" and "<link rel" pass.
        const std::size_t nameEnd = start + 5;
        if (!hasWordAt(page, start + 1, "link") ||
            (nameEnd < page.size() && isWordByte(static_cast<unsigned char>(page[nameEnd])))) {
            // Moving on by one byte only, so a '<' that sits inside rejected text is still looked
            // at as a tag start.
            position = start + 1;
            continue;
        }
        // The first '>' after the name ends the tag, even one inside a quoted attribute value,
        // which then cuts the tag short.
        const std::size_t close = page.find('>', nameEnd);
        if (close == std::string_view::npos) {
            break; // no later tag can end either
        }
        const std::string_view tag = page.substr(start, close - start + 1);
        position = close + 1;

        const std::optional<std::string_view> relValue = tagAttribute(tag, "rel");
        if (!relValue) {
            continue;
        }
        const std::string rel = lowered(*relValue);
        // "shortcut icon" and "apple-touch-icon" pass here; "mask-icon" is dropped by the second
        // test.
        if (rel.find("icon") == std::string::npos || rel.find("mask") != std::string::npos) {
            continue;
        }
        const std::optional<std::string_view> href = tagAttribute(tag, "href");
        // An empty href, as from href="", gives no link.
        if (!href || href->empty()) {
            continue;
        }
        std::string url = resolveURL(baseURL, *href);
        // resolveURL gives empty text when the base is not absolute or either URL fails to parse,
        // so such links are dropped.
        if (url.empty()) {
            continue;
        }
        std::optional<std::int64_t> size;
        if (const std::optional<std::string_view> sizes = tagAttribute(tag, "sizes")) {
            size = declaredSize(*sizes);
        }
        if (!size) {
            // Also reached when sizes is present but unreadable, as with "any". For example,
            // rel="apple-touch-icon" then gets 180 and rel="icon" gets 32.
            size = rel.find("apple") != std::string::npos ? 180 : 32;
        }
        links.push_back({std::move(url), *size});
    }
    return links;
}

std::vector<std::string> pageIconLinks(std::string_view page, std::string_view baseURL) {
    std::vector<PageIconLink> links = declaredIconLinks(page, baseURL);
    // Descending by size. stable_sort keeps equal sizes in document order, so a 32 "icon" declared
    // before a 32 "shortcut icon" stays first.
    std::stable_sort(links.begin(), links.end(),
                     [](const PageIconLink& a, const PageIconLink& b) { return a.size > b.size; });
    std::vector<std::string> urls;
    urls.reserve(links.size());
    for (PageIconLink& link : links) {
        // The links are not used after this, so each URL is moved rather than copied.
        urls.push_back(std::move(link.url));
    }
    return urls;
}

} // namespace tallowin
