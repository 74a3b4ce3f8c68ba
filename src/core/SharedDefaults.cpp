// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/SharedDefaults.h"

#include "core/FileIO.h"
#include "core/FolderLock.h"
#include "core/PrivateDirectory.h"

#include <cerrno>
#include <chrono>
#include <cmath>
#include <unistd.h>

namespace tallowin {

namespace {
constexpr int kMaxNesting = 64;
constexpr std::string_view kWhiteSpace = " \t\n\r";
constexpr std::string_view kSetAsideSuffix = ".damaged";

/// One JSON value nested at most kMaxNesting deep; discarded when it is anything else. The
/// parser itself is iterative; the depth bound keeps the later (recursive) writing of the
/// kept members safe.
Json parseBounded(std::string_view text) {
    bool tooDeep = false;
    Json value = Json::parse(
        text,
        [&tooDeep](int depth, Json::parse_event_t, Json&) {
            if (depth > kMaxNesting) {
                tooDeep = true;
                return false;
            }
            return true;
        },
        false);
    return tooDeep ? Json(Json::value_t::discarded) : value;
}

std::size_t skipWhiteSpace(std::string_view text, std::size_t i) {
    const std::size_t next = text.find_first_not_of(kWhiteSpace, i);
    return next == std::string_view::npos ? text.size() : next;
}

/// The end (one past the closing quote) of the string that starts at text[i], or npos.
std::size_t stringEnd(std::string_view text, std::size_t i) {
    for (++i; i < text.size(); ++i) {
        if (text[i] == '\\') {
            ++i;
        } else if (text[i] == '"') {
            return i + 1;
        }
    }
    return std::string_view::npos;
}

/// Where the member value that starts at text[i] ends: at the first ',' or '}' outside
/// strings, arrays and objects (or a bracket that closes nothing), else at the end.
std::size_t valueEnd(std::string_view text, std::size_t i) {
    int depth = 0;
    while (i < text.size()) {
        const char c = text[i];
        if (c == '"') {
            i = stringEnd(text, i);
            if (i == std::string_view::npos) {
                return text.size();
            }
            continue;
        }
        if (c == '{' || c == '[') {
            ++depth;
        } else if (c == '}' || c == ']') {
            if (depth == 0) {
                return i;
            }
            --depth;
        } else if (c == ',' && depth == 0) {
            return i;
        }
        ++i;
    }
    return i;
}

/// What the settings text holds: the whole object when it parses, else every top-level
/// member that can still be read. `damaged` tells which.
Json readSettingsText(std::string_view text, bool& damaged) {
    damaged = false;
    if (text.size() > kMaxSharedDefaultsBytes) {
        damaged = true;
        return Json::object();
    }
    Json value = parseBounded(text);
    if (!value.is_discarded() && value.is_object()) {
        return value;
    }
    damaged = skipWhiteSpace(text, 0) < text.size(); // an empty file is simply no settings
    return salvageSharedDefaults(text);
}

struct SettingsRead {
    Json settings = Json::object();
    bool damaged = false;
};

/// Reads the settings file. A missing file is an empty object; `error` is set only when a
/// file is there but could not be read.
SettingsRead readSettings(const std::filesystem::path& file, std::error_code& error) {
    error.clear();
    Bytes bytes;
    const auto readError = readFile(file, bytes, kMaxSharedDefaultsBytes);
    if (readError == std::errc::no_such_file_or_directory) {
        return {};
    }
    if (readError == std::errc::file_too_large) {
        return {Json::object(), true};
    }
    if (readError) {
        error = readError;
        return {};
    }
    SettingsRead read;
    read.settings = readSettingsText(
        std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()), read.damaged);
    return read;
}

/// Keeps the damaged file under a name of its own next to it ("settings.json.damaged", then
/// "settings.json.damaged-2", ...), never replacing another file; the original stays in place
/// until the repaired one is renamed over it.
std::optional<std::filesystem::path> setAside(const std::filesystem::path& file) {
    for (int n = 1; n <= 1000; ++n) {
        std::filesystem::path aside = file;
        aside += std::string(kSetAsideSuffix) + (n == 1 ? "" : "-" + std::to_string(n));
        if (::link(file.c_str(), aside.c_str()) == 0) {
            return aside;
        }
        if (errno == EEXIST) {
            continue;
        }
        // No hard links on this file system: a copy that refuses to replace.
        std::error_code error;
        if (std::filesystem::copy_file(file, aside, std::filesystem::copy_options::none, error)) {
            std::filesystem::permissions(
                aside, std::filesystem::perms::owner_read | std::filesystem::perms::owner_write,
                error);
            return aside;
        }
        if (error != std::errc::file_exists) {
            return std::nullopt;
        }
    }
    return std::nullopt;
}
} // namespace

Json parseSharedDefaults(std::string_view text) {
    bool damaged = false;
    return readSettingsText(text, damaged);
}

Json salvageSharedDefaults(std::string_view text) {
    Json members = Json::object();
    if (text.size() > kMaxSharedDefaultsBytes) {
        return members;
    }
    std::size_t i = skipWhiteSpace(text, 0);
    if (i >= text.size() || text[i] != '{') {
        return members;
    }
    ++i;
    while (true) {
        i = skipWhiteSpace(text, i);
        while (i < text.size() && text[i] == ',') {
            i = skipWhiteSpace(text, i + 1);
        }
        if (i >= text.size() || text[i] == '}') {
            break;
        }
        std::optional<std::string> key;
        if (text[i] == '"') {
            const std::size_t end = stringEnd(text, i);
            if (end == std::string_view::npos) {
                break; // cut off in a name: nothing more to read
            }
            const Json name = parseBounded(text.substr(i, end - i));
            if (name.is_string()) {
                key = name.get<std::string>();
            }
            i = skipWhiteSpace(text, end);
        }
        if (!key || i >= text.size() || text[i] != ':') {
            // Not a member: go on after the next comma at this level.
            const std::size_t end = valueEnd(text, i);
            if (end >= text.size() || text[end] != ',') {
                break;
            }
            i = end;
            continue;
        }
        const std::size_t start = i + 1;
        const std::size_t end = valueEnd(text, start);
        Json value = parseBounded(text.substr(start, end - start));
        if (!value.is_discarded()) {
            members[*key] = std::move(value);
        }
        if (end >= text.size() || text[end] != ',') {
            break;
        }
        i = end;
    }
    return members;
}

std::optional<Date> dateFromSetting(const Json& value) {
    if (!value.is_number()) {
        return std::nullopt;
    }
    const double seconds = value.get<double>();
    if (!std::isfinite(seconds)) {
        return std::nullopt;
    }
    return Date{seconds};
}

Json SharedDefaults::load() const {
    std::error_code ignored;
    return readSettings(file_, ignored).settings;
}

std::optional<Json> SharedDefaults::value(std::string_view key) const {
    Json settings = load();
    const auto it = settings.find(key);
    if (it == settings.end() || it->is_null()) {
        return std::nullopt;
    }
    return std::move(*it);
}

std::optional<std::string> SharedDefaults::string(std::string_view key) const {
    auto member = value(key);
    if (!member || !member->is_string()) {
        return std::nullopt;
    }
    return member->get<std::string>();
}

std::optional<bool> SharedDefaults::boolean(std::string_view key) const {
    const auto member = value(key);
    if (!member || !member->is_boolean()) {
        return std::nullopt;
    }
    return member->get<bool>();
}

std::optional<Date> SharedDefaults::date(std::string_view key) const {
    const auto member = value(key);
    return member ? dateFromSetting(*member) : std::nullopt;
}

std::error_code SharedDefaults::update(const std::function<bool(Json& settings)>& change) {
    const std::filesystem::path folder = file_.has_parent_path() ? file_.parent_path() : ".";
    std::error_code error = createPrivateDirectories(folder);
    if (error) {
        return error;
    }
    const FolderLock lock(folder, std::chrono::seconds(2));
    SettingsRead read = readSettings(file_, error);
    if (error) {
        return error;
    }
    Json& settings = read.settings;
    if (read.damaged) {
        // What was readable is written back below; the damaged file is kept, never dropped.
        std::optional<std::filesystem::path> aside = setAside(file_);
        if (!aside) {
            return std::make_error_code(std::errc::io_error);
        }
        const std::lock_guard guard(setAsideMutex_);
        setAside_ = std::move(aside);
    }
    if (!change(settings) && !read.damaged) {
        return {};
    }
    std::string text;
    try {
        text = settings.dump();
    } catch (const Json::type_error&) {
        // A value that is not UTF-8 (a folder name in another encoding, say) is refused
        // rather than stored altered.
        return std::make_error_code(std::errc::illegal_byte_sequence);
    }
    return writeFileAtomically(file_, toBytes(text), kPrivateFileMode);
}

std::error_code SharedDefaults::set(std::string_view key, Json value) {
    return update([&](Json& settings) {
        settings[std::string(key)] = std::move(value);
        return true;
    });
}

std::error_code SharedDefaults::setString(std::string_view key, std::string_view value) {
    return set(key, Json(std::string(value)));
}

std::error_code SharedDefaults::setBoolean(std::string_view key, bool value) {
    return set(key, Json(value));
}

std::error_code SharedDefaults::setDate(std::string_view key, Date value) {
    return set(key, dateToJSON(value));
}

std::optional<std::filesystem::path> SharedDefaults::repairDamagedFile() {
    (void)update([](Json&) { return false; });
    const std::lock_guard guard(setAsideMutex_);
    return std::exchange(setAside_, std::nullopt);
}

std::error_code SharedDefaults::remove(std::string_view key) {
    return update([&](Json& settings) { return settings.erase(std::string(key)) > 0; });
}

} // namespace tallowin
