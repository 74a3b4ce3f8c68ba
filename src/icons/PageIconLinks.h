// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// The icons a home page declares in its <link> tags, best first. Pure text work on bytes
// from the network: no Qt, no allocation beyond the page's own size, never fails.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tallowin {

/// Only this much of a page is looked at.
inline constexpr std::size_t kMaxPageBytes = 300'000;

/// One icon a page declares: its absolute URL and the size it claims.
struct PageIconLink {
    std::string url;
    std::int64_t size = 0;
    friend bool operator==(const PageIconLink&, const PageIconLink&) = default;
};

/// The icon links of `page` (its first kMaxPageBytes bytes) resolved against `baseURL`, in
/// document order. A <link> tag counts when its rel contains "icon" but not "mask" (any
/// letter case) and its href forms a URL; its size is the number before the first "x" of
/// its sizes ("180x180" gives 180), else 180 for an apple-touch icon and 32 for any other.
/// Attribute values may be quoted with " or ' or not at all. Links of any scheme are kept.
[[nodiscard]] std::vector<PageIconLink> declaredIconLinks(std::string_view page,
                                                          std::string_view baseURL);

/// The URLs of declaredIconLinks, largest size first; equal sizes keep document order.
/// Duplicates stay.
[[nodiscard]] std::vector<std::string> pageIconLinks(std::string_view page,
                                                     std::string_view baseURL);

/// The attribute value of `name` in a tag's text (`name = "v"`, `'v'` or `v`; the first
/// occurrence that has a value), or nothing.
[[nodiscard]] std::optional<std::string_view> tagAttribute(std::string_view tag,
                                                           std::string_view name);

/// `reference` resolved against the absolute `base` (RFC 3986), or empty text when either
/// is no URL.
[[nodiscard]] std::string resolveURL(std::string_view base, std::string_view reference);

} // namespace tallowin
