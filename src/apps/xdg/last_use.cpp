/*
 * Builds maps from application keys to the newest last-use time, read from GNOME Shell's
 * application_state XML, KDE's activity database through SQLite, and recently-used.xbel, each
 * found below the user's data folder. load fills the four maps once, and of then consults them in
 * a fixed order for one application; if none of them knows it, of falls back to the program file's
 * access time. The XML is scanned with plain string searches rather than a parser: for_each_tag
 * finds start tags, and attribute pulls out one double-quoted value and resolves the five listed
 * entities. A source that is missing or unreadable just leaves its map empty.
 */
#include "apps/xdg/last_use.hpp"

#include <sqlite3.h>

#include <algorithm>
#include <cstdio>
#include <ctime>

#include "core/path.hpp"
#include "core/text.hpp"
#include "platform/files.hpp"
#include "places/call.hpp"

namespace pocavel::apps::xdg {

namespace {

// Cap on how many bytes read_text takes from one state file: 64 << 20 is 67,108,864 bytes, which
// is 64 MiB.
constexpr std::uint64_t kMaxStateBytes = 64 << 20;

// A failed open and a failed read both give nullopt, so callers treat a missing state file and an
// unreadable one the same way.
std::optional<std::string> read_text(const std::string& file) {
    auto fd = platform::open_for_reading(file);
    if (!fd) return std::nullopt;
    auto bytes = platform::read_regular(fd->get(), kMaxStateBytes);
    if (!bytes) return std::nullopt;
    return std::move(*bytes);
}

// try_emplace inserts a key the first time it is seen. For a duplicate key, the later of the two
// times wins: 100 then 90 keeps 100, and 90 then 100 ends at 100.
void keep_newest(std::map<std::string, std::int64_t>& map, const std::string& key, std::int64_t at) {
    auto [it, inserted] = map.try_emplace(key, at);
    if (!inserted && it->second < at) it->second = at;
}

// The value of `name="..."` inside one XML start tag, entities for quotes and ampersands resolved.
std::optional<std::string> attribute(std::string_view tag, std::string_view name) {
    // The leading space keeps a name from matching the tail of a longer one, so searching for `
    // id="` does not hit `xid="`. Only double-quoted values are found, and the first occurrence in
    // the tag wins.
    std::string needle = " " + std::string(name) + "=\"";
    auto at = tag.find(needle);
    if (at == std::string_view::npos) return std::nullopt;
    at += needle.size();
    // The value ends at the next double quote, so a quote inside the value must be written as
    // &quot;, which the loop below turns back into a quote.
    auto end = tag.find('"', at);
    if (end == std::string_view::npos) return std::nullopt;
    std::string raw(tag.substr(at, end - at));
    std::string out;
    for (std::size_t i = 0; i < raw.size(); ++i) {
        if (raw[i] != '&') {
            out += raw[i];
            continue;
        }
        static constexpr std::pair<std::string_view, char> kEntities[] = {
            {"&apos;", '\''}, {"&quot;", '"'}, {"&amp;", '&'}, {"&lt;", '<'}, {"&gt;", '>'}};
        bool replaced = false;
        for (auto [entity, c] : kEntities) {
            // The text from the ampersand onward is compared with each entity. On a match, i skips
            // the rest of the entity, and the loop's ++i then steps past its last byte. For
            // `a&amp;b`, i at 1 matches the 5-byte "&amp;", i becomes 5, and ++i lands on `b`,
            // giving `a&b`.
            if (std::string_view(raw).substr(i).starts_with(entity)) {
                out += c;
                i += entity.size() - 1;
                replaced = true;
                break;
            }
        }
        // An ampersand that starts none of the listed entities, such as a numeric reference, is
        // kept as written.
        if (!replaced) out += '&';
    }
    return out;
}

// Calls `each` with every start tag named `element` in `xml`.
template <class F>
void for_each_tag(std::string_view xml, std::string_view element, F each) {
    // The trailing space means only tags that carry attributes are matched, and a tag such as
    // `<application-x ` is not taken for `<application `.
    const std::string open = "<" + std::string(element) + " ";
    std::size_t at = 0;
    while ((at = xml.find(open, at)) != std::string_view::npos) {
        // The tag passed on runs up to, but not including, the first `>`. Scanning resumes from
        // that `>`, so tags are visited in document order, and a start tag with no closing `>`
        // ends the scan.
        auto end = xml.find('>', at);
        if (end == std::string_view::npos) return;
        each(xml.substr(at, end - at));
        at = end;
    }
}

// GNOME Shell keeps, per desktop-file id, the last moment it saw a window of the application.
void read_gnome(const std::string& file, std::map<std::string, std::int64_t>& out) {
    // Entries without an id or a last-seen value, with a value that is not numeric, or with zero
    // are skipped. The number is stored exactly as parsed.
    auto xml = read_text(file);
    if (!xml) return;
    for_each_tag(*xml, "application", [&](std::string_view tag) {
        auto id = attribute(tag, "id");
        auto seen = attribute(tag, "last-seen");
        unsigned long long at = 0;
        if (id && seen && text::parse_u64(*seen, at) && at > 0) keep_newest(out, *id, static_cast<std::int64_t>(at));
    });
}

// KDE's activity manager scores every resource it saw used; applications are "applications:ID".
void read_kde(const std::string& file, std::map<std::string, std::int64_t>& out) {
    // A missing database leaves the map empty without calling into SQLite at all.
    if (!path::exists(file)) return;
    sqlite3* db = nullptr;
    // Read-only and immutable: the database is the desktop's, and its journal is never touched.
    std::string uri = "file:";
    // In a file: URI, `%`, `?` and `#` would start an escape, the query or the fragment, so they
    // are percent-encoded (`?` becomes %3F). Every other character goes through unchanged.
    for (char c : file) {
        if (c == '%' || c == '?' || c == '#') {
            char buf[4];
            std::snprintf(buf, sizeof buf, "%%%02X", static_cast<unsigned char>(c));
            uri += buf;
        } else {
            uri += c;
        }
    }
    uri += "?mode=ro&immutable=1";
    // sqlite3_open_v2 can hand back a handle even when it fails, so that handle is closed on the
    // failure path too.
    if (sqlite3_open_v2(uri.c_str(), &db, SQLITE_OPEN_READONLY | SQLITE_OPEN_URI, nullptr) != SQLITE_OK) {
        sqlite3_close(db);
        return;
    }
    sqlite3_stmt* stmt = nullptr;
    // Returns one row per application resource, with the newest lastUpdate among its rows. The `%`
    // here is SQL LIKE's wildcard, not a URI escape.
    const char* sql =
        "SELECT targettedResource, MAX(lastUpdate) FROM ResourceScoreCache "
        "WHERE targettedResource LIKE 'applications:%' GROUP BY targettedResource";
    if (sqlite3_prepare_v2(db, sql, -1, &stmt, nullptr) == SQLITE_OK) {
        while (sqlite3_step(stmt) == SQLITE_ROW) {
            const unsigned char* resource = sqlite3_column_text(stmt, 0);
            std::int64_t at = sqlite3_column_int64(stmt, 1);
            if (!resource || at <= 0) continue;
            // Drops the "applications:" prefix and adds .desktop when it is absent, so that KDE's
            // ids key the map the same way GNOME's do: "applications:foo" becomes "foo.desktop".
            std::string id = reinterpret_cast<const char*>(resource) + std::string_view("applications:").size();
            if (!id.ends_with(".desktop")) id += ".desktop";
            keep_newest(out, id, at);
        }
    }
    // sqlite3_finalize also accepts the null statement left behind when prepare fails.
    sqlite3_finalize(stmt);
    sqlite3_close(db);
}

// recently-used.xbel: each file remembers which applications opened it and when.
void read_recent(const std::string& file, std::map<std::string, std::int64_t>& by_name,
                 std::map<std::string, std::int64_t>& by_program) {
    // Each <bookmark:application> tag gives a modified time and up to two keys: the lowered
    // application name, and the program's file name taken from exec. A tag whose time cannot be
    // parsed contributes nothing.
    auto xml = read_text(file);
    if (!xml) return;
    for_each_tag(*xml, "bookmark:application", [&](std::string_view tag) {
        auto stamp = attribute(tag, "modified");
        if (!stamp) return;
        auto at = parse_xbel_time(*stamp);
        if (!at) return;
        if (auto name = attribute(tag, "name"); name && !name->empty()) keep_newest(by_name, text::to_lower(*name), *at);
        if (auto exec = attribute(tag, "exec")) {
            // Written quoted in single quotes: 'gedit %u'.
            std::string command = *exec;
            // Strips the opening quote and everything from the closing quote on, so "'/usr/bin/foo
            // %u'" becomes "/usr/bin/foo %u". Its first word is then reduced to the file name
            // "foo".
            if (command.starts_with('\'')) command = command.substr(1, command.find('\'', 1) - 1);
            auto program = command.substr(0, command.find(' '));
            if (!program.empty()) keep_newest(by_program, path::file_name(program), *at);
        }
    });
}

std::optional<std::int64_t> find(const std::map<std::string, std::int64_t>& map, const std::string& key) {
    // An empty key gets nullopt before any lookup is made.
    if (key.empty()) return std::nullopt;
    auto it = map.find(key);
    if (it == map.end()) return std::nullopt;
    return it->second;
}

}  // namespace

// Copies the stamp because sscanf needs a null-terminated string. At least six fields must match;
// the optional seventh only absorbs what follows (a `Z` or a fraction's dot), which is then
// ignored. Each field is range-checked on its own, seconds up to 60, and the result is taken as
// UTC through timegm whatever zone follows.
std::optional<std::int64_t> parse_xbel_time(std::string_view stamp) {
    int y = 0, mo = 0, d = 0, h = 0, mi = 0, s = 0;
    char tail = 0;
    std::string copy(stamp);
    if (std::sscanf(copy.c_str(), "%4d-%2d-%2dT%2d:%2d:%2d%c", &y, &mo, &d, &h, &mi, &s, &tail) < 6) return std::nullopt;
    if (mo < 1 || mo > 12 || d < 1 || d > 31 || h > 23 || mi > 59 || s > 60) return std::nullopt;
    std::tm tm{};
    tm.tm_year = y - 1900;
    tm.tm_mon = mo - 1;
    tm.tm_mday = d;
    tm.tm_hour = h;
    tm.tm_min = mi;
    tm.tm_sec = s;
    return static_cast<std::int64_t>(timegm(&tm));
}

// Each reader returns on its own failure, so one missing source never stops the others from
// loading.
LastUseSources LastUseSources::load(const places::Call& call) {
    LastUseSources sources;
    auto data = [&](std::string_view below) { return call.resolve({places::Base::xdg_data, below}); };
    read_gnome(data("gnome-shell/application_state"), sources.gnome_);
    read_kde(data("kactivitymanagerd/resources/database"), sources.kde_);
    read_recent(data("recently-used.xbel"), sources.recent_by_name_, sources.recent_by_program_);
    return sources;
}

// The order decides the source: GNOME, then KDE, both keyed by desktop id; then recently-used,
// where the name map and the program map are both looked up and the later time wins (100 by name
// and 250 by program gives 250); last, the executable's access time when it is positive. The first
// source that knows the app is returned, even if a later source holds a newer time.
std::optional<LastUse> LastUseSources::of(const InstalledApp& app) const {
    if (auto at = find(gnome_, app.desktop_id)) return LastUse{*at, "gnome-shell"};
    if (auto at = find(kde_, app.desktop_id)) return LastUse{*at, "kde"};
    auto by_name = find(recent_by_name_, text::to_lower(app.name));
    // An empty program becomes an empty key, which find rejects.
    auto by_program = find(recent_by_program_, app.program.empty() ? std::string() : path::file_name(app.program));
    if (by_name || by_program) return LastUse{std::max(by_name.value_or(0), by_program.value_or(0)), "recently-used"};
    if (!app.executable.empty()) {
        if (auto info = platform::file_info(app.executable); info && info->access_time > 0) return LastUse{info->access_time, "access-time"};
    }
    return std::nullopt;
}

}  // namespace pocavel::apps::xdg
