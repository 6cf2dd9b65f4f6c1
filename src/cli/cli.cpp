/*
 * Turns a command line that names a person command into a scan, cleanup, restore or listing,
 * printed as aligned tables or JSON, and returns its exit status. run looks the first word up in
 * kCommands and fills the Session: the language from the environment, and colour and progress from
 * which streams are terminals. It then parses the remaining words against that command's options,
 * rejects unknown options or stray words, and calls the command's function. Each listing command
 * gets a Result, lets settle handle the error, JSON and empty cases, and only then builds rows for
 * print_table. Names, paths and messages from the disk go through printable or Session::shown
 * before they are written.
 */
#include "cli/cli.hpp"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <iostream>
#include <set>
#include <string>
#include <vector>

#include "apps/app_remnants.hpp"
#include "apps/app_usage.hpp"
#include "cli/texts.hpp"
#include "core/json.hpp"
#include "core/text.hpp"
#include "places/call.hpp"
#include "projects/scan.hpp"
#include "storage/space_map.hpp"
#include "platform/host.hpp"
#include "storage/cache_scan.hpp"
#include "storage/delete.hpp"
#include "storage/deletion_log.hpp"
#include "storage/restore.hpp"
#include "system/system_space.hpp"

namespace pocavel::cli {

// What one command line asks for: its flags and the words that are not options.
struct Parsed {
    // The transparent comparator std::less<> lets has() look up a string_view without first
    // building a std::string.
    std::set<std::string, std::less<>> flags;
    std::vector<std::string> words;
    // Holds only the first option that is not recognised; parsing still goes on, so the words are
    // collected anyway.
    std::optional<std::string> unknown;

    bool has(std::string_view flag) const { return flags.contains(flag); }
};

namespace {

// Exit statuses: kDone when everything worked, kSomeFailed when the whole call or any single item
// failed, and kUsage when the command line cannot be used.
constexpr int kDone = 0;
constexpr int kSomeFailed = 1;
constexpr int kUsage = 2;

// The words after the command; `allowed` are the command's options, separated by spaces.
Parsed parse(int argc, char** argv, std::string_view allowed) {
    Parsed p;
    const auto options = text::split_whitespace(allowed);
    bool options_end = false;
    // Starts at 2 because argv[0] is the program and argv[1] is the command itself.
    for (int i = 2; i < argc; ++i) {
        std::string arg = argv[i];
        // After "--" every word is a word, even one that starts with "-". For example, `clean --
        // -odd` puts "-odd" into words.
        if (!options_end && arg == "--") {
            options_end = true;
        } else if (!options_end && arg.starts_with("-") && arg != "-") {
            if (std::ranges::find(options, arg) == options.end()) {
                if (!p.unknown) p.unknown = arg;
            } else {
                p.flags.insert(arg);
            }
        } else {
            p.words.push_back(std::move(arg));
        }
    }
    return p;
}

// Text from the disk made safe for a terminal: invalid UTF-8 replaced, and control characters
// (a file name can hold escape sequences that would move the cursor or retitle the window) shown
// as \xNN instead of being sent.
std::string printable(const std::string& raw) {
    // Repairs the UTF-8 first, so the scan below sees valid sequences only. After that, a C2 byte
    // followed by 80..9F can only be a C1 control.
    const std::string text = text::lossy_utf8(raw);
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        auto c = static_cast<unsigned char>(text[i]);
        // C1 controls are U+0080..U+009F, written C2 80..C2 9F.
        const bool c1 = c == 0xC2 && i + 1 < text.size() && static_cast<unsigned char>(text[i + 1]) >= 0x80 &&
                        static_cast<unsigned char>(text[i + 1]) <= 0x9F;
        if (c < 0x20 || c == 0x7F || c1) {
            // For a C1 control, the C2 byte is skipped and the second byte is shown. So U+009B (C2
            // 9B) prints as \x9B, and ESC (0x1B) prints as \x1B.
            unsigned code = c1 ? static_cast<unsigned char>(text[++i]) : c;
            char escaped[8];
            std::snprintf(escaped, sizeof escaped, "\\x%02X", code);
            out += escaped;
        } else {
            // Every other byte is copied unchanged, including the bytes of multibyte characters.
            out += static_cast<char>(c);
        }
    }
    return out;
}

}  // namespace

// The state of one command run. lang picks the text of each label, and color and progress are set
// in run before the command function is called.
struct Session {
    // Gives the home folder and the environment, and is passed on to every scan and to the delete
    // and restore calls.
    places::Call call = places::process_call();
    Lang lang = Lang::en;
    bool color = false;     // standard output is a terminal and NO_COLOR is not set
    bool progress = false;  // standard error is a terminal

    const char* say(const Label& label) const { return label.in(lang); }
    // Number followed by the singular or plural label. For example, count(1) gives "1" plus the
    // kOneItem text.
    std::string count(std::size_t n) const { return std::to_string(n) + say(n == 1 ? texts::kOneItem : texts::kItems); }

    // Writes the error, a blank line and the usage text to standard error.
    int usage_error(const std::string& what) const {
        std::cerr << say(texts::kError) << what << "\n\n" << say(texts::kUsage);
        return kUsage;
    }

    // The home folder shown as "~", as the page shows it.
    std::string shown(const std::string& path) const {
        const auto& home = call.home();
        // Matches only at a folder boundary. With home "/home/a", "/home/a/x" shows as "~/x", but
        // "/home/ab" is left whole. An empty home is skipped, since it would match every path.
        if (home && !home->empty() && path.starts_with(*home) &&
            (path.size() == home->size() || path[home->size()] == '/')) {
            return printable("~" + path.substr(home->size()));
        }
        return printable(path);
    }

    std::string paint(const std::string& s, const char* sgr) const {
        // sgr is a Select Graphic Rendition code such as "32"; the reset code follows the text, so
        // the colour never leaks into later output.
        return color ? std::string("\033[") + sgr + "m" + s + "\033[0m" : s;
    }
};

namespace {

std::string human_size(std::uint64_t bytes) {
    static const char* units[] = {"B", "KiB", "MiB", "GiB", "TiB"};
    double value = static_cast<double>(bytes);
    int unit = 0;
    // Divides by 1024 until the value is under 1024 or the unit reaches TiB. For example, 1536
    // bytes gives "1.5 KiB", and 5000 TiB stays in TiB.
    while (value >= 1024 && unit < 4) {
        value /= 1024;
        ++unit;
    }
    char buffer[32];
    // Under 1024 bytes the exact integer is printed, with no decimals.
    if (unit == 0) std::snprintf(buffer, sizeof buffer, "%llu B", static_cast<unsigned long long>(bytes));
    else std::snprintf(buffer, sizeof buffer, "%.1f %s", value, units[unit]);
    return buffer;
}

std::string pad(const std::string& s, std::size_t width, bool right = false) {
    // Measures terminal columns rather than bytes, so CJK names line up. Text already wider than
    // width gets no fill and is not cut.
    std::size_t w = display_width(s);
    std::string fill(w < width ? width - w : 0, ' ');
    return right ? fill + s : s + fill;
}

// A table with aligned columns; the last column is not padded.
void print_table(const std::vector<std::vector<std::string>>& rows, const std::vector<bool>& right,
                 const std::vector<std::string>& second_column_colours = {}) {
    // Each column's width is the widest display width in that column over all rows, header
    // included. Rows may differ in length, so widths grows to the longest row.
    std::vector<std::size_t> widths;
    for (const auto& row : rows) {
        if (widths.size() < row.size()) widths.resize(row.size(), 0);
        for (std::size_t c = 0; c < row.size(); ++c) widths[c] = std::max(widths[c], display_width(row[c]));
    }
    for (std::size_t r = 0; r < rows.size(); ++r) {
        std::string line;
        for (std::size_t c = 0; c < rows[r].size(); ++c) {
            // The last cell is left unpadded so that lines have no trailing spaces.
            bool last = c + 1 == rows[r].size();
            std::string cell = last ? rows[r][c] : pad(rows[r][c], widths[c], c < right.size() && right[c]);
            // Colour goes around the padded cell, so escape codes never shift the columns.
            if (c == 1 && r < second_column_colours.size() && !second_column_colours[r].empty()) {
                cell = "\033[" + second_column_colours[r] + "m" + cell + "\033[0m";
            }
            line += cell;
            if (!last) line += "  ";
        }
        std::cout << line << "\n";
    }
}

// The common ends of a listing: its error, its JSON, or the line saying there is nothing; none when
// a table is to follow.
template <class T, class IsEmpty>
std::optional<int> settle(const Session& s, const Result<T>& found, bool json, const Label& nothing, IsEmpty is_empty) {
    // Returns a status when the listing ends here. nullopt means the caller prints a table from a
    // Result that is known to hold a non-empty value.
    if (!found) {
        std::cerr << s.say(texts::kError) << printable(found.error()) << "\n";
        return kSomeFailed;
    }
    // JSON is checked before emptiness, so `--json` on an empty list prints the empty JSON value
    // rather than the nothing-found line.
    if (json) {
        std::cout << Json(*found).dump(2) << "\n";
        return kDone;
    }
    if (is_empty(*found)) {
        std::cout << s.say(nothing) << "\n";
        return kDone;
    }
    return std::nullopt;
}

constexpr auto kNoItems = [](const auto& list) { return list.empty(); };

// An unknown option, or words where the command takes none.
std::optional<int> refused(const Session& s, const Parsed& p, Words words) {
    // An unknown option is reported before any stray word.
    if (p.unknown) return s.usage_error(s.say(texts::kUnknownOption) + *p.unknown);
    // Only commands that take no words are checked here; commands taking a name or paths check
    // their own word counts.
    if (words == Words::none && !p.words.empty()) return s.usage_error(s.say(texts::kUnknownOption) + p.words.front());
    return std::nullopt;
}

const Label& rating_label(const std::string& safety) {
    // Any other value, including an empty one, is shown as needing confirmation.
    if (safety == "safe") return texts::kSafe;
    if (safety == "danger") return texts::kDanger;
    return texts::kConfirm;
}

const char* rating_colour(const std::string& safety) {
    // SGR colours: 32 is green, 31 is red, and 33 is yellow for anything else.
    if (safety == "safe") return "32";
    if (safety == "danger") return "31";
    return "33";
}

// An indeterminate indicator on standard error while one long call runs, gone afterwards.
struct Progress {
    // Holds a reference, so the Session must outlive the indicator.
    const Session& s;
    explicit Progress(const Session& session) : s(session) {
        if (s.progress) std::cerr << s.say(texts::kScanning) << std::flush;
    }
    ~Progress() {
        // A carriage return and erase-to-end-of-line wipe the indicator. Being in the destructor,
        // this also runs when the work throws.
        if (s.progress) std::cerr << "\r\033[K" << std::flush;
    }
};

// Places with a size, a rating, a path and a description, as a table with their total.
template <class Item>
void print_rated(const Session& s, const std::vector<Item>& items) {
    std::vector<std::vector<std::string>> rows{{s.say(texts::kSize), s.say(texts::kRating), s.say(texts::kPath), s.say(texts::kWhat)}};
    // Starts with an empty entry so the header row stays uncoloured and the indices line up with
    // rows.
    std::vector<std::string> colours{""};
    std::uint64_t total = 0;
    for (const auto& item : items) {
        rows.push_back({human_size(item.size_bytes), s.say(rating_label(item.safety)), s.shown(item.path),
                        printable(item.description)});
        colours.push_back(s.color ? rating_colour(item.safety) : "");
        total += item.size_bytes;
    }
    print_table(rows, {true, false, false, false}, colours);
    std::cout << s.say(texts::kTotal) << ": " << human_size(total) << " (" << s.count(items.size()) << ")\n";
}

// Paths as typed, made absolute from the working folder (lexically: the rules judge links themselves).
std::vector<std::string> absolute_paths(const std::vector<std::string>& words) {
    std::vector<std::string> paths;
    for (const auto& word : words) {
        std::error_code ec;
        auto absolute = std::filesystem::absolute(word, ec);
        // lexically_normal drops "." and ".." without touching the disk: "./a/../b" typed in
        // /home/x becomes /home/x/b. When absolute fails, the word is kept as typed.
        paths.push_back(ec ? word : absolute.lexically_normal().string());
    }
    return paths;
}

// The answer of one long call, with the indicator up while it runs.
template <class Work>
auto with_progress(const Session& s, Work work) {
    // Constructed before the work and destroyed only after its result is ready, so the indicator
    // covers the whole call.
    Progress shown(s);
    return work();
}

Result<std::vector<types::ScanResult>> scan(const Session& s, bool all) {
    // all is passed straight through to the scan; with it false, the default set of caches is
    // scanned.
    return with_progress(s, [&] { return storage::scan_caches(lang_code(s.lang), all, s.call); });
}

int scan_command(Session& s, const Parsed& p) {
    auto found = scan(s, p.has("--all"));
    if (auto status = settle(s, found, p.has("--json"), texts::kNothingFound, kNoItems)) return *status;
    print_rated(s, *found);
    return kDone;
}

bool confirmed(const Session& s) {
    std::cerr << s.say(texts::kAsk) << std::flush;
    std::string answer;
    // End of input counts as a refusal.
    if (!std::getline(std::cin, answer)) return false;
    // Only these four exact answers confirm; "Yes", "y " or an empty line cancel.
    return answer == "y" || answer == "Y" || answer == "yes" || answer == "YES";
}

int clean_command(Session& s, const Parsed& p) {
    const bool safe = p.has("--safe");
    // Exactly one of --safe or paths is required. Both or neither is a usage error.
    if (safe == !p.words.empty()) return s.usage_error(s.say(texts::kCleanNeedsWhat));

    std::vector<std::string> paths;
    std::vector<std::vector<std::string>> rows;
    if (safe) {
        // Uses the default scan, never --all, and keeps only items rated "safe".
        auto found = scan(s, false);
        if (!found) {
            std::cerr << s.say(texts::kError) << printable(found.error()) << "\n";
            return kSomeFailed;
        }
        for (const auto& item : *found) {
            if (item.safety != "safe") continue;
            paths.push_back(item.path);
            rows.push_back({human_size(item.size_bytes), s.shown(item.path)});
        }
    } else {
        paths = absolute_paths(p.words);
        // These rows have a single column, which is the last one and so is never padded or
        // right-aligned.
        for (const auto& path : paths) rows.push_back({s.shown(path)});
    }
    if (paths.empty()) {
        std::cout << s.say(texts::kNothingFound) << "\n";
        return kDone;
    }
    std::cout << s.say(texts::kWouldMove) << "\n";
    print_table(rows, {true, false});
    // --dry-run stops after the listing, before any question or deletion.
    if (p.has("--dry-run")) return kDone;
    if (!p.has("--yes")) {
        // Without --yes, standard input must be a terminal; an answer is never read from a pipe,
        // and the command ends with kUsage instead.
        if (!platform::is_terminal(0)) {
            std::cerr << s.say(texts::kError) << s.say(texts::kNotATerminal) << "\n";
            return kUsage;
        }
        if (!confirmed(s)) {
            std::cout << s.say(texts::kCancelled) << "\n";
            return kDone;
        }
    }

    // An error here means the call as a whole failed. Failures of single items come back inside
    // the results.
    auto results = storage::delete_items(paths, lang_code(s.lang), s.call);
    if (!results) {
        std::cerr << s.say(texts::kError) << printable(results.error()) << "\n";
        return kSomeFailed;
    }
    bool failed = false;
    std::uint64_t freed = 0;
    std::size_t moved = 0;
    // A failed item sets the exit status to 1, but the items that did move are still counted and
    // reported.
    for (const auto& r : *results) {
        if (r.success) {
            ++moved;
            freed += r.freed_bytes;
            std::cout << s.paint(s.say(texts::kMoved), "32") << "  " << human_size(r.freed_bytes) << "  " << s.shown(r.path)
                      << "\n";
        } else {
            failed = true;
            std::cerr << s.paint(s.say(texts::kFailed), "31") << "  " << s.shown(r.path) << ": "
                      << printable(r.error.value_or("")) << "\n";
        }
    }
    std::cout << s.say(texts::kTotal) << ": " << human_size(freed) << " (" << s.count(moved) << ")\n";
    // The undo hint is printed only when at least one item moved.
    if (moved > 0) std::cout << s.say(texts::kHowToUndo) << "\n" << s.say(texts::kTrashNote) << "\n";
    return failed ? kSomeFailed : kDone;
}

int undo_command(Session& s, const Parsed& p) {
    const bool last = p.has("--last");
    // Exactly one of --last or paths is required, as in clean.
    if (last == !p.words.empty()) return s.usage_error(s.say(texts::kUndoNeedsWhat));

    std::vector<std::string> paths;
    if (last) {
        auto log = storage::get_deletion_log(s.call);
        if (!log) {
            std::cerr << s.say(texts::kError) << printable(log.error()) << "\n";
            return kSomeFailed;
        }
        // One request's entries share its time stamp; the newest one is the last cleanup.
        std::string newest;
        for (const auto& e : *log) {
            // The newest stamp is chosen by string comparison. Failed entries are skipped in both
            // passes, so only items that were actually moved are put back.
            if (e.success) newest = std::max(newest, e.timestamp);
        }
        for (const auto& e : *log) {
            if (e.success && e.timestamp == newest) paths.push_back(e.path);
        }
    } else {
        paths = absolute_paths(p.words);
    }
    if (paths.empty()) {
        std::cout << s.say(texts::kNothingToUndo) << "\n";
        return kDone;
    }
    // Paths come either from the log or from the command line, absolute but not checked against
    // the log.
    auto results = storage::restore_items(paths, s.call);
    if (!results) {
        std::cerr << s.say(texts::kError) << printable(results.error()) << "\n";
        return kSomeFailed;
    }
    bool failed = false;
    for (const auto& r : *results) {
        if (r.success) {
            std::cout << s.paint(s.say(texts::kPutBack), "32") << "  " << s.shown(r.path) << "\n";
        } else {
            failed = true;
            std::cerr << s.paint(s.say(texts::kFailed), "31") << "  " << s.shown(r.path) << ": " << printable(r.error.value_or(""))
                      << "\n";
        }
    }
    return failed ? kSomeFailed : kDone;
}

int history_command(Session& s, const Parsed& p) {
    auto log = storage::get_deletion_log(s.call);
    if (auto status = settle(s, log, p.has("--json"), texts::kNoHistory, kNoItems)) return *status;
    std::vector<std::vector<std::string>> rows{{s.say(texts::kDate), s.say(texts::kSize), s.say(texts::kCategory), s.say(texts::kPath)}};
    for (const auto& e : *log) {
        // A failed entry shows the Failed label in place of a size. The time stamp is printed as
        // stored.
        rows.push_back({e.timestamp, e.success ? human_size(e.size_bytes) : s.say(texts::kFailed),
                        printable(e.category), s.shown(e.path)});
    }
    print_table(rows, {false, true, false, false});
    return kDone;
}

int apps_command(Session& s, const Parsed& p) {
    auto found = with_progress(s, [&] { return apps::scan_app_usage(s.call, lang_code(s.lang)); });
    if (auto status = settle(s, found, p.has("--json"), texts::kNothingFound, kNoItems)) return *status;
    std::vector<std::vector<std::string>> rows{
        {s.say(texts::kSize), s.say(texts::kLastUsed), s.say(texts::kName), s.say(texts::kPath)}};
    for (const auto& app : *found) {
        // An app with no last-used time is shown with the Never label.
        rows.push_back({human_size(app.size_bytes), app.last_used ? *app.last_used : s.say(texts::kNever),
                        printable(app.name), s.shown(app.path)});
    }
    print_table(rows, {true, false, false, false});
    return kDone;
}

int leftovers_command(Session& s, const Parsed& p) {
    // Takes exactly one word, the application name, passed to the scan as typed.
    if (p.words.size() != 1) return s.usage_error(s.say(texts::kLeftoversNeedName));
    auto found = with_progress(s, [&] { return apps::scan_app_remnants(s.call, p.words.front(), lang_code(s.lang)); });
    // The result is a single object, so "nothing found" means it has no remnants.
    auto none_left = [](const types::AppScanResult& r) { return r.remnants.empty(); };
    if (auto status = settle(s, found, p.has("--json"), texts::kNoLeftovers, none_left)) return *status;
    std::vector<std::vector<std::string>> rows{{s.say(texts::kSize), s.say(texts::kWhat), s.say(texts::kPath)}};
    for (const auto& r : found->remnants) {
        rows.push_back({human_size(r.size_bytes), printable(r.location), s.shown(r.path)});
    }
    print_table(rows, {true, false, false});
    std::cout << s.say(texts::kTotal) << ": " << human_size(found->total_size) << " ("
              << s.count(found->remnants.size()) << ")\n";
    // The commands are printed for the person to run; none of them is executed here.
    for (const auto& command : found->sudo_commands) std::cout << s.say(texts::kRemoveWith) << printable(command) << "\n";
    return kDone;
}

int projects_command(Session& s, const Parsed& p) {
    std::optional<std::vector<std::string>> roots;
    // With no words, roots stays empty and scan_projects chooses where to look.
    if (!p.words.empty()) roots = absolute_paths(p.words);
    auto found = with_progress(s, [&] { return projects::scan_projects(roots, lang_code(s.lang), s.call); });
    if (auto status = settle(s, found, p.has("--json"), texts::kNothingFound, kNoItems)) return *status;
    print_rated(s, *found);
    return kDone;
}

int toolchains_command(Session& s, const Parsed& p) {
    auto found = with_progress(s, [&] { return projects::scan_toolchains(lang_code(s.lang), s.call); });
    if (auto status = settle(s, found, p.has("--json"), texts::kNothingFound, kNoItems)) return *status;
    std::vector<std::vector<std::string>> rows{{s.say(texts::kSize), s.say(texts::kPath), s.say(texts::kWhat)}};
    for (const auto& item : *found) {
        rows.push_back({human_size(item.size_bytes), s.shown(item.path),
                        printable(item.description + " — " + item.reason_text)});
    }
    print_table(rows, {true, false, false});
    return kDone;
}

int system_command(Session& s, const Parsed& p) {
    auto found = with_progress(s, [&] { return system::scan_system_space(lang_code(s.lang), s.call); });
    if (auto status = settle(s, found, p.has("--json"), texts::kNothingFound, kNoItems)) return *status;
    std::vector<std::vector<std::string>> rows{{s.say(texts::kSize), s.say(texts::kPath), s.say(texts::kWhat)}};
    for (const auto& item : *found) rows.push_back({human_size(item.size_bytes), s.shown(item.path), printable(item.description)});
    print_table(rows, {true, false, false});
    // The program runs none of these: they are for the person, with their own privileges.
    for (const auto& item : *found) std::cout << s.say(texts::kFreeWith) << printable(item.command) << "\n";
    return kDone;
}

int space_command(Session& s, const Parsed& p) {
    // At most one folder is accepted; a second word is reported as unknown.
    if (p.words.size() > 1) return s.usage_error(s.say(texts::kUnknownOption) + p.words[1]);
    std::optional<std::string> folder;
    if (!p.words.empty()) folder = absolute_paths(p.words).front();
    auto map = with_progress(s, [&] { return storage::scan_space(folder, std::nullopt, s.call); });
    // A map always has a top line to print, so only the error and JSON cases end the command
    // early.
    auto never_empty = [](const storage::SpaceMap&) { return false; };
    if (auto status = settle(s, map, p.has("--json"), texts::kNothingFound, never_empty)) return *status;

    std::cout << s.shown(map->path) << "  " << human_size(map->size_bytes) << "\n\n";
    std::vector<std::vector<std::string>> rows{{s.say(texts::kSize), s.say(texts::kShare), s.say(texts::kName)}};
    for (const auto& part : map->tree.children.value_or(std::vector<storage::SpaceNode>{})) {
        // A whole-number percent, rounded down: 300 of 1000 bytes gives 30. A zero total gives 0
        // instead of dividing by zero.
        const auto share = map->size_bytes ? part.size_bytes * 100 / map->size_bytes : 0;
        // An "other" part lumps smaller entries together and shows how many; folders get a
        // trailing slash.
        std::string name = part.kind == "other"   ? std::string(s.say(texts::kOtherParts)) + " (" + s.count(part.count) + ")"
                           : part.kind == "folder" ? printable(part.name) + "/"
                                                   : printable(part.name);
        rows.push_back({human_size(part.size_bytes), std::to_string(share) + "%", name});
    }
    print_table(rows, {true, true, false});
    if (!map->largest_files.empty()) {
        std::cout << "\n" << s.say(texts::kLargestFiles) << "\n";
        std::vector<std::vector<std::string>> files{{s.say(texts::kSize), s.say(texts::kOpened), s.say(texts::kPath)}};
        for (const auto& file : map->largest_files) {
            files.push_back({human_size(file.size_bytes), text::local_time(file.accessed, "%Y-%m-%d"), s.shown(file.path)});
        }
        print_table(files, {true, false, false});
    }
    // Counts the entries the scan could not read, which are left out of the sizes.
    if (map->unreadable > 0) std::cout << "\n" << s.count(map->unreadable) << s.say(texts::kLeftOut) << "\n";
    return kDone;
}

// What the command line and its shell completions know of each command.
constexpr PersonCommand kCommands[] = {
    {"scan", "--all --json", "show what can be cleaned", Words::none, scan_command},
    {"clean", "--safe --dry-run --yes", "move items to the Trash", Words::paths, clean_command},
    {"undo", "--last", "put items back from the Trash", Words::paths, undo_command},
    {"history", "--json", "list what was moved", Words::none, history_command},
    {"apps", "--json", "list the installed applications", Words::none, apps_command},
    {"leftovers", "--json", "show what an application left behind", Words::name, leftovers_command},
    {"projects", "--json", "list project build and dependency folders", Words::paths, projects_command},
    {"toolchains", "--json", "list toolchains nothing uses", Words::none, toolchains_command},
    {"system", "--json", "show system space and the commands that free it", Words::none, system_command},
    {"space", "--json", "show where the space of a folder went", Words::paths, space_command},
};

}  // namespace

// A view of the static table, in the same order.
std::span<const PersonCommand> person_commands() { return kCommands; }

Lang terminal_lang(const platform::Environment& environment) {
    std::string locale;
    // The first non-empty variable wins, even when it names no known language. So LC_ALL=C with
    // LANG=ja_JP gives English.
    for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
        auto value = environment.var(name);
        if (value && !value->empty()) {
            locale = *value;
            break;
        }
    }
    if (locale.starts_with("ja")) return Lang::ja;
    if (locale.starts_with("ko")) return Lang::ko;
    // Other Chinese locales, such as zh_CN, fall through to English.
    if (locale.starts_with("zh_TW") || locale.starts_with("zh_HK") || locale.starts_with("zh-TW")) return Lang::zh_tw;
    return Lang::en;
}

std::size_t display_width(std::string_view s) {
    std::size_t width = 0;
    for (std::size_t i = 0; i < s.size();) {
        auto c = static_cast<unsigned char>(s[i]);
        // The sequence length comes from the lead byte: 0xxxxxxx is 1, 110xxxxx is 2, 1110xxxx is
        // 3, 11110xxx is 4. A stray continuation byte or an invalid lead counts as one byte and
        // one column.
        std::size_t len = c < 0x80 ? 1 : (c >> 5) == 0x6 ? 2 : (c >> 4) == 0xE ? 3 : (c >> 3) == 0x1E ? 4 : 1;
        // A sequence cut short by the end of the text is read as a single byte.
        if (i + len > s.size()) len = 1;
        // The mask keeps the payload bits of the lead byte. For example, "あ" is E3 81 82: 0x03,
        // then 0xC1, then 0x3042, which falls in a wide range and so counts as 2.
        std::uint32_t cp = len == 1 ? c : c & (0xFF >> (len + 1));
        for (std::size_t k = 1; k < len; ++k) cp = (cp << 6) | (static_cast<unsigned char>(s[i + k]) & 0x3F);
        // Only these East Asian wide and fullwidth blocks count as two columns. Code points
        // outside them, such as U+1F600, count as one.
        const bool wide = (cp >= 0x1100 && cp <= 0x115F) || (cp >= 0x2E80 && cp <= 0xA4CF) ||
                          (cp >= 0xAC00 && cp <= 0xD7A3) || (cp >= 0xF900 && cp <= 0xFAFF) ||
                          (cp >= 0xFE30 && cp <= 0xFE4F) || (cp >= 0xFF00 && cp <= 0xFF60) ||
                          (cp >= 0xFFE0 && cp <= 0xFFE6) || (cp >= 0x20000 && cp <= 0x3FFFD);
        width += wide ? 2 : 1;
        i += len;
    }
    return width;
}

std::optional<int> run(int argc, char** argv) {
    // With no command word the caller decides what to do.
    if (argc < 2) return std::nullopt;
    const std::string_view command = argv[1];
    Session s;
    // The language is set before --version and --help, so the usage text is already localised.
    s.lang = terminal_lang(*s.call.services->environment);
    if (command == "--version" || command == "-V") {
        std::cout << "pocavel " << POCAVEL_VERSION << "\n";
        return kDone;
    }
    if (command == "--help" || command == "-h" || command == "help") {
        std::cout << s.say(texts::kUsage);
        return kDone;
    }
    for (const auto& c : kCommands) {
        if (command != c.name) continue;
        // --help anywhere after the command wins, even after "--", and the command is not run.
        for (int i = 2; i < argc; ++i) {
            if (std::string_view(argv[i]) == "--help" || std::string_view(argv[i]) == "-h") {
                std::cout << s.say(texts::kUsage);
                return kDone;
            }
        }
        auto no_color = s.call.services->environment->var("NO_COLOR");
        // Colour is used only when standard output is a terminal and NO_COLOR is unset or empty.
        s.color = platform::is_terminal(1) && !(no_color && !no_color->empty());
        // The indicator goes to standard error, so piped standard output stays clean.
        s.progress = platform::is_terminal(2);
        const Parsed p = parse(argc, argv, c.options);
        if (auto status = refused(s, p, c.words)) return *status;
        return c.run(s, p);
    }
    // An unknown command word gives none, leaving it to the caller.
    return std::nullopt;
}

}  // namespace pocavel::cli
