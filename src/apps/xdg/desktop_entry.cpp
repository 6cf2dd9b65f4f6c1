/*
 * Reads the "Desktop Entry" group of a key file into a map of raw values and decodes them only
 * when asked. string and localized resolve escapes, list splits on unescaped semicolons before
 * resolving escapes in each item, and boolean compares the raw text. exec_words and exec_program
 * split an Exec line to find the program it launches. current_desktops and shown_in decide whether
 * an entry is visible, using XDG_CURRENT_DESKTOP.
 */
#include "apps/xdg/desktop_entry.hpp"

#include <algorithm>

#include "core/key_file.hpp"
#include "platform/files.hpp"
#include "platform/services.hpp"

namespace pocavel::apps::xdg {

namespace {

constexpr std::uint64_t kMaxEntryBytes = 1 << 20;

// Resolves backslash escapes in one pass. An unknown escape keeps both characters ("\x" stays
// "\x").
std::string unescape(std::string_view raw) {
    std::string out;
    out.reserve(raw.size());
    for (std::size_t i = 0; i < raw.size(); ++i) {
        // A lone backslash at the very end is copied as is; this check also keeps the ++i below
        // from reading past the end.
        if (raw[i] != '\\' || i + 1 == raw.size()) {
            out += raw[i];
            continue;
        }
        switch (raw[++i]) {
            case 's': out += ' '; break;
            case 'n': out += '\n'; break;
            case 't': out += '\t'; break;
            case 'r': out += '\r'; break;
            case '\\': out += '\\'; break;
            default:
                out += '\\';
                out += raw[i];
        }
    }
    return out;
}

}  // namespace

DesktopEntry DesktopEntry::parse(std::string_view text) {
    DesktopEntry entry;
    // Only this group is kept, so a text without it gives an entry where empty() is true.
    entry.values_ = KeyFile::parse(text).group("Desktop Entry");
    return entry;
}

DesktopEntry DesktopEntry::load(const std::string& file) {
    auto fd = platform::open_for_reading(file);
    // An open failure and a read failure both yield an entry with no keys, not an error.
    if (!fd) return {};
    auto bytes = platform::read_regular(fd->get(), kMaxEntryBytes);
    if (!bytes) return {};
    return parse(*bytes);
}

std::optional<std::string> DesktopEntry::string(const std::string& key) const {
    auto it = values_.find(key);
    if (it == values_.end()) return std::nullopt;
    return unescape(it->second);
}

std::optional<std::string> DesktopEntry::localized(const std::string& key, std::string_view lang) const {
    std::vector<std::string> locales;
    if (lang == "ja") {
        locales = {"ja_JP", "ja"};
    } else if (lang == "ko") {
        locales = {"ko_KR", "ko"};
    } else if (lang == "zh-TW") {
        locales = {"zh_TW", "zh_Hant", "zh"};
    } else {
        locales = {"en_US", "en"};
    }
    for (const auto& locale : locales) {
        // A localized value that is present but empty falls through to the next locale, then to
        // the bare key, which may itself be absent.
        if (auto value = string(key + "[" + locale + "]"); value && !value->empty()) return value;
    }
    return string(key);
}

bool DesktopEntry::boolean(const std::string& key) const {
    auto it = values_.find(key);
    return it != values_.end() && it->second == "true";
}

std::vector<std::string> DesktopEntry::list(const std::string& key) const {
    std::vector<std::string> out;
    auto it = values_.find(key);
    if (it == values_.end()) return out;
    std::string current;
    const std::string& raw = it->second;
    for (std::size_t i = 0; i < raw.size(); ++i) {
        // "\;" becomes a literal semicolon before unescape runs, so "a\;b;c;;" gives "a;b" and
        // "c".
        if (raw[i] == '\\' && i + 1 < raw.size() && raw[i + 1] == ';') {
            current += ';';
            ++i;
        } else if (raw[i] == ';') {
            // Escapes are resolved per item after splitting, and empty items from doubled
            // separators are skipped.
            if (!current.empty()) out.push_back(unescape(current));
            current.clear();
        } else {
            current += raw[i];
        }
    }
    if (!current.empty()) out.push_back(unescape(current));
    return out;
}

std::vector<std::string> exec_words(std::string_view exec) {
    std::vector<std::string> words;
    std::string current;
    bool in_word = false;
    bool quoted = false;
    for (std::size_t i = 0; i < exec.size(); ++i) {
        char c = exec[i];
        if (quoted) {
            if (c == '\\' && i + 1 < exec.size()) {
                current += exec[++i];
            } else if (c == '"') {
                quoted = false;
            } else {
                current += c;
            }
        } else if (c == '"') {
            quoted = true;
            in_word = true;
        } else if (c == ' ' || c == '\t') {
            if (in_word) words.push_back(std::move(current));
            current.clear();
            in_word = false;
        } else {
            current += c;
            in_word = true;
        }
    }
    if (in_word) words.push_back(std::move(current));
    // Every two-character word starting with '%' goes, "%%" included.
    std::erase_if(words, [](const std::string& w) { return w.size() == 2 && w[0] == '%'; });
    return words;
}

std::string exec_program(std::string_view exec) {
    auto words = exec_words(exec);
    std::size_t i = 0;
    // For "env A=1 -i foo --x" this skips env, A=1 and -i and returns "foo". It returns empty when
    // no word remains.
    if (i < words.size() && (words[i] == "env" || words[i].ends_with("/env"))) {
        ++i;
        while (i < words.size() && (words[i].find('=') != std::string::npos || words[i].starts_with("-"))) ++i;
    }
    return i < words.size() ? words[i] : std::string();
}

std::vector<std::string> current_desktops(const platform::Environment& environment) {
    std::vector<std::string> out;
    auto value = environment.raw("XDG_CURRENT_DESKTOP");
    if (!value) return out;
    std::string_view rest = *value;
    while (!rest.empty()) {
        auto colon = rest.find(':');
        // Empty names from "::" or a leading colon are skipped: "GNOME::Unity" gives GNOME and
        // Unity.
        if (colon != 0) out.emplace_back(rest.substr(0, colon));
        // A missing colon consumes the rest, which ends the loop.
        rest.remove_prefix(colon == std::string_view::npos ? rest.size() : colon + 1);
    }
    return out;
}

bool shown_in(const DesktopEntry& entry, const std::vector<std::string>& desktops) {
    auto named = [&](const std::vector<std::string>& list) {
        return std::ranges::any_of(list, [&](const std::string& d) { return std::ranges::find(desktops, d) != desktops.end(); });
    };
    auto only = entry.list("OnlyShowIn");
    // A non-empty OnlyShowIn that names none of the desktops hides the entry, even when no desktop
    // is set. A desktop named in both lists is hidden by NotShowIn.
    if (!only.empty() && !named(only)) return false;
    return !named(entry.list("NotShowIn"));
}

}  // namespace pocavel::apps::xdg
