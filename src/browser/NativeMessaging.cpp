// SPDX-License-Identifier: GPL-3.0-or-later
#include "browser/NativeMessaging.h"

#include "browser/BoundedJSON.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <limits>
#include <unistd.h>
#include <vector>

namespace tallowin {

namespace {
/// Fills `buffer` completely; false when the input ended first.
bool readExactly(ByteSource& input, std::span<std::uint8_t> buffer) {
    while (!buffer.empty()) {
        const std::size_t n = input.readSome(buffer);
        if (n == 0) {
            return false;
        }
        buffer = buffer.subspan(n);
    }
    return true;
}
} // namespace

std::size_t FileDescriptorSource::readSome(std::span<std::uint8_t> buffer) {
    for (;;) {
        const ssize_t n = ::read(fd_, buffer.data(), buffer.size());
        if (n >= 0) {
            return static_cast<std::size_t>(n);
        }
        if (errno != EINTR) {
            return 0;
        }
    }
}

bool FileDescriptorSink::writeAll(std::span<const std::uint8_t> bytes) {
    while (!bytes.empty()) {
        const ssize_t n = ::write(fd_, bytes.data(), bytes.size());
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            return false;
        }
        bytes = bytes.subspan(static_cast<std::size_t>(n));
    }
    return true;
}

std::size_t MemorySource::readSome(std::span<std::uint8_t> buffer) {
    const std::size_t n = std::min(buffer.size(), bytes_.size() - position_);
    std::memcpy(buffer.data(), bytes_.data() + position_, n);
    position_ += n;
    return n;
}

bool StringSink::writeAll(std::span<const std::uint8_t> bytes) {
    bytes_.append(bytes.begin(), bytes.end());
    return true;
}

std::optional<Json> readMessage(ByteSource& input) {
    std::uint32_t length = 0;
    std::uint8_t prefix[sizeof length];
    if (!readExactly(input, prefix)) {
        return std::nullopt;
    }
    std::memcpy(&length, prefix, sizeof length); // native byte order
    if (length == 0 || length > kMaxMessageBytes) {
        return std::nullopt;
    }
    // The buffer grows with what arrives, so a peer that announces much and sends little
    // costs little.
    std::string body;
    while (body.size() < length) {
        const std::size_t filled = body.size();
        body.resize(std::min<std::size_t>(length, std::max<std::size_t>(2 * filled, 1u << 16)));
        if (!readExactly(input, std::span(reinterpret_cast<std::uint8_t*>(body.data()) + filled,
                                          body.size() - filled))) {
            return std::nullopt;
        }
    }
    std::optional<Json> message = parseBoundedJSON(body, kMaxMessageDepth);
    if (!message || !message->is_object()) {
        return std::nullopt;
    }
    return message;
}

std::optional<Json> readMessage(int fd) {
    FileDescriptorSource input(fd);
    return readMessage(input);
}

std::string encodeMessage(const Json& reply) {
    return reply.dump(-1, ' ', false, Json::error_handler_t::replace);
}

namespace {
std::int64_t scoreOf(const Json& entry) {
    const auto score = entry.find("score");
    return score != entry.end() && score->is_number_integer() ? score->get<std::int64_t>() : 0;
}

/// The reply made to fit in `limit` bytes, nothing when it fits already or has no
/// entries: first the icons of its last entries are emptied, then, while it is still too
/// large, whole entries that match nothing (score 0 or below) are left out, the lowest
/// scores first and, among equal ones, the last first. An entry that matches the page is
/// never left out.
std::optional<std::string> fitted(const Json& reply, std::size_t encodedSize, std::size_t limit) {
    const auto accounts = reply.find("accounts");
    if (encodedSize <= limit || accounts == reply.end() || !accounts->is_array()) {
        return std::nullopt;
    }
    Json smaller = reply;
    Json& entries = smaller["accounts"];
    std::size_t excess = encodedSize - limit;
    for (auto entry = entries.rbegin(); entry != entries.rend() && excess > 0; ++entry) {
        const auto icon = entry->find("icon");
        if (icon == entry->end() || !icon->is_string()) {
            continue;
        }
        const std::size_t saved = icon->get_ref<const std::string&>().size();
        *icon = "";
        excess -= std::min(excess, saved);
    }
    std::string json = encodeMessage(smaller);
    if (json.size() <= limit) {
        return json;
    }

    std::vector<std::size_t> order(entries.size());
    for (std::size_t i = 0; i < order.size(); ++i) {
        order[i] = i;
    }
    std::stable_sort(order.begin(), order.end(), [&entries](std::size_t a, std::size_t b) {
        const std::int64_t scoreA = scoreOf(entries[a]);
        const std::int64_t scoreB = scoreOf(entries[b]);
        return scoreA != scoreB ? scoreA < scoreB : a > b;
    });
    std::vector<bool> dropped(entries.size(), false);
    std::size_t size = json.size();
    for (const std::size_t i : order) {
        if (size <= limit || scoreOf(entries[i]) > 0) {
            break;
        }
        dropped[i] = true;
        size -= std::min(size, encodeMessage(entries[i]).size() + 1); // and its comma
    }
    Json kept = Json::array();
    for (std::size_t i = 0; i < entries.size(); ++i) {
        if (!dropped[i]) {
            kept.push_back(std::move(entries[i]));
        }
    }
    entries = std::move(kept);
    return encodeMessage(smaller);
}
} // namespace

bool writeMessage(ByteSink& output, const Json& reply) {
    std::string json = encodeMessage(reply);
    // Browsers drop a host's message over 1 MiB together with the connection: a reply too
    // large gives up icons, then the entries that match nothing, rather than every code.
    if (std::optional<std::string> smaller = fitted(reply, json.size(), kMaxReplyBytes)) {
        json = std::move(*smaller);
    }
    if (json.size() > std::numeric_limits<std::uint32_t>::max()) {
        return false;
    }
    const auto length = static_cast<std::uint32_t>(json.size());
    std::uint8_t prefix[sizeof length];
    std::memcpy(prefix, &length, sizeof length);
    return output.writeAll(prefix) &&
           output.writeAll(
               std::span(reinterpret_cast<const std::uint8_t*>(json.data()), json.size()));
}

bool writeMessage(int fd, const Json& reply) {
    FileDescriptorSink output(fd);
    return writeMessage(output, reply);
}

} // namespace tallowin
