#include "storage/cache_scan.hpp"

#include <algorithm>
#include <cerrno>

#include "core/lang.hpp"
#include "core/path.hpp"
#include "core/text.hpp"
#include "platform/files.hpp"
#include "places/places.hpp"
#include "platform/process_info.hpp"
#include "storage/delete.hpp"
#include "storage/sizing.hpp"

namespace pocavel::storage {

namespace {

constexpr const char* kUnreadableDescription = "読み取り不可・容量不明 / Could not read; size unknown";

// Only a definite "not there" skips a place; when the question itself fails (no permission on a
// parent, for instance) the place is measured anyway, so it shows up as unreadable.
bool may_exist(const std::string& path) {
    auto info = platform::file_info(path);
    return info || (info.error() != ENOENT && info.error() != ENOTDIR);
}

// One place to measure: a row's own place, or one match of a row that expands.
struct Found {
    const places::Place* row;
    std::string path;
    std::string name;  // the match's name, empty for a row's own place
};

// A match is offered only when it could be moved to the Trash, and only under a name the page can
// show and send back unchanged.
bool offerable(const places::Expansion& match, const CleaningRules& rules) {
    if (text::lossy_utf8(match.path) != match.path) return false;
    auto canonical = path::canonicalize(match.path);
    return canonical && rules.allow(*canonical);
}

// A place shown as a whole is left out when it would hold what the rules keep (a base folder, the
// Trash, the program's own state...), as it may when a base or download folder is named above them.
bool holds_kept(const std::string& place, const CleaningRules& rules) {
    if (rules.holds_kept_inside(place)) return true;
    auto canonical = path::canonicalize(place);
    return canonical && rules.holds_kept_inside(*canonical);
}

std::string with_name(std::string_view text, std::string_view name) {
    std::string out(text);
    constexpr std::string_view kName = "{name}";
    for (auto at = out.find(kName); at != std::string::npos; at = out.find(kName, at + name.size())) {
        out.replace(at, kName.size(), name);
    }
    return out;
}

// Every existing path matching `pattern`, where a "*" component is any folder that is not a link.
std::vector<std::string> matching_paths(const std::string& pattern) {
    std::vector<std::string> level{"/"};
    for (const auto& part : path::components(pattern)) {
        std::vector<std::string> next;
        for (const auto& at : level) {
            if (part != "*") {
                next.push_back(path::join(at, part));
                continue;
            }
            auto names = path::list_dir(at);
            if (!names) continue;
            for (const auto& name : *names) {
                if (path::is_real_dir(path::join(at, name))) next.push_back(path::join(at, name));
            }
        }
        level = std::move(next);
    }
    return level;
}

// A lock link is held while the process whose id ends its target runs.
bool lock_held(const std::string& link) {
    auto target = platform::link_target(link);
    if (!target) return false;
    const auto digits_from = target->find_last_not_of("0123456789");
    if (digits_from == std::string::npos || digits_from + 1 == target->size()) return false;
    const char before = (*target)[digits_from];
    if (before != '-' && before != '+') return false;
    const std::string digits = target->substr(digits_from + 1);
    if (digits.size() > 9) return false;
    return platform::own_process_runs(std::stol(digits));
}

// What runs now, read once per scan and only when a scanned row asks.
class OpenApplications {
public:
    bool uses(const places::InUse& in_use, std::string_view name, const places::Homes& homes) {
        for (const auto& location : in_use.locks) {
            places::Location at = location;
            const std::string pattern = with_name(location.path, name);
            at.path = pattern;
            for (const auto& link : matching_paths(places::resolve(at, homes))) {
                if (lock_held(link)) return true;
            }
        }
        if (!in_use.programs.empty() || in_use.snap) {
            for (const auto& process : processes()) {
                const std::string program = text::to_lower(path::file_name(process.exe));
                for (auto wanted : in_use.programs) {
                    if (program == text::to_lower(with_name(wanted, name))) return true;
                }
                if (in_use.snap && !name.empty() && process.exe.starts_with("/snap/" + std::string(name) + "/")) return true;
            }
        }
        if (in_use.flatpak) {
            for (const auto& app : flatpaks()) {
                if (app == name) return true;
            }
        }
        return false;
    }

private:
    const std::vector<platform::OwnProcess>& processes() {
        if (!processes_) processes_ = platform::own_processes();
        return *processes_;
    }
    const std::vector<std::string>& flatpaks() {
        if (!flatpaks_) flatpaks_ = platform::running_flatpak_apps();
        return *flatpaks_;
    }
    std::optional<std::vector<platform::OwnProcess>> processes_;
    std::optional<std::vector<std::string>> flatpaks_;
};

}  // namespace

Result<std::vector<types::ScanResult>> scan_caches(const std::optional<std::string>& lang,
                                                   const std::optional<bool>& include_user_files,
                                                   const places::Call& call) {
    if (!call.home()) return fail(call.home().error());
    Lang language = select_lang(lang);
    const bool with_user_files = include_user_files.value_or(false);

    const auto& layout = call.layout();
    const CleaningRules rules(call.homes);
    std::vector<Found> present;
    for (const auto& row : layout.places) {
        if (row.scan == places::Scan::no) continue;
        if (row.scan == places::Scan::with_user_files && !with_user_files) continue;
        if (!row.expand.empty()) {
            for (auto& match : places::expand(row, call.homes)) {
                if (offerable(match, rules)) present.push_back({&row, std::move(match.path), std::move(match.name)});
            }
            continue;
        }
        std::string path = call.resolve(row.at);
        if (!may_exist(path) || holds_kept(path, rules)) continue;
        present.push_back({&row, std::move(path), {}});
    }

    std::vector<std::string> paths;
    paths.reserve(present.size());
    for (const auto& f : present) paths.push_back(f.path);
    SizingProgress progress("caches", paths.size(), call.emit);
    auto sizes = get_dir_sizes(paths, &progress);

    OpenApplications open;
    std::vector<types::ScanResult> results;
    for (std::size_t i = 0; i < present.size(); ++i) {
        const places::Place& row = *present[i].row;
        const char* category = row.label->in(language);
        if (!sizes[i]) {
            results.push_back({category, paths[i], 0, kUnreadableDescription, "danger"});
        } else if (*sizes[i] > 0 && !path::is_empty_dir(paths[i])) {
            // A cache an open application uses is only offered with a warning to close it first.
            const bool in_use = open.uses(row.in_use, present[i].name, call.homes);
            // A match is named in front of its explanation, since its group holds many.
            std::string description = (in_use ? places::descriptions::kCloseFirst : row.description).in(language);
            if (!present[i].name.empty()) description = present[i].name + ": " + description;
            results.push_back({category, paths[i], *sizes[i], std::move(description),
                               in_use ? std::string("confirm") : std::string(row.safety)});
        }
    }
    std::stable_sort(results.begin(), results.end(),
                     [](const types::ScanResult& a, const types::ScanResult& b) { return a.size_bytes > b.size_bytes; });
    return results;
}

}  // namespace pocavel::storage
