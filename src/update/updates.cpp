#include "update/updates.hpp"

#include <mutex>
#include <vector>

#include "core/path.hpp"
#include "platform/files.hpp"
#include "platform/host.hpp"
#include "update/minisign.hpp"

namespace pocavel::update {

namespace {

// Larger than any build of the program will be; stops a server that never ends its answer.
constexpr std::size_t kMaxDownload = 512u * 1024 * 1024;
constexpr std::size_t kMaxManifest = 1024 * 1024;
constexpr std::chrono::seconds kConnectTimeout{15};
// Release downloads are commonly served from elsewhere through a redirect.
constexpr int kMaxRedirects = 5;

platform::HttpRequest get(const std::string& url, std::chrono::seconds timeout, std::size_t limit) {
    platform::HttpRequest request;
    request.url = url;
    request.timeout = timeout;
    request.connect_timeout = kConnectTimeout;
    request.max_redirects = kMaxRedirects;
    request.max_bytes = limit;
    request.headers.emplace_back("User-Agent", "Pocavel");
    return request;
}

std::optional<std::string> optional_string(const Json& obj, const char* key) {
    auto it = obj.find(key);
    if (it == obj.end() || !it->is_string()) return std::nullopt;
    return it->get<std::string>();
}

std::vector<unsigned long> version_parts(const std::string& v) {
    std::string core = v.substr(0, v.find_first_of("-+"));
    if (core.starts_with('v')) core.erase(0, 1);
    std::vector<unsigned long> parts;
    std::size_t i = 0;
    while (i <= core.size()) {
        std::size_t dot = core.find('.', i);
        if (dot == std::string::npos) dot = core.size();
        std::string part = core.substr(i, dot - i);
        if (part.empty() || part.size() > 9 || part.find_first_not_of("0123456789") != std::string::npos) return {};
        parts.push_back(std::stoul(part));
        i = dot + 1;
    }
    return parts;
}

// Writes beside the target and renames over it, so the installed program is always either the
// old file or the whole new one.
Result<void> replace_atomically(const std::string& target, const std::string& bytes) {
    auto replaced = platform::write_atomically(target, bytes, 0755, platform::ExistingMode::keep);
    if (replaced) return {};
    const bool renaming = replaced.error().step == platform::WriteFailure::Step::rename;
    return fail((renaming ? "cannot replace the program: " : "cannot write the update: ") + replaced.error().text());
}

}  // namespace

Json to_page_json(const Update& u) {
    return Json{{"version", u.version},
                {"currentVersion", u.current_version},
                {"date", u.date ? Json(*u.date) : Json(nullptr)},
                {"body", u.body ? Json(*u.body) : Json(nullptr)}};
}

std::string platform_key() {
    return "linux-" + platform::machine_architecture().value_or("unknown");
}

bool is_newer(const std::string& candidate, const std::string& current) {
    auto a = version_parts(candidate);
    auto b = version_parts(current);
    if (a.empty() || b.empty()) return false;
    std::size_t n = std::max(a.size(), b.size());
    a.resize(n, 0);
    b.resize(n, 0);
    return a > b;
}

Result<std::optional<Update>> check(const std::string& manifest_url, const std::string& current_version,
                                    const platform::Services& services, std::chrono::seconds timeout) {
    auto response = services.http->send(get(manifest_url, timeout, kMaxManifest));
    if (!response) {
        if (response.error() == platform::too_large_error(kMaxManifest)) {
            return fail("the update manifest is larger than allowed");
        }
        return fail("cannot reach the update site: " + response.error());
    }
    if (response->status != 200) return fail("the update site answered " + platform::status_text(response->status));
    Json manifest = parse_json_or_none(response->body).value_or(Json());
    if (!manifest.is_object()) return fail("the update manifest is not a JSON object");
    auto version = optional_string(manifest, "version");
    if (!version) return fail("the update manifest has no version");
    if (!is_newer(*version, current_version)) return std::optional<Update>{};
    auto platforms = manifest.find("platforms");
    if (platforms == manifest.end() || !platforms->is_object()) return std::optional<Update>{};
    auto entry = platforms->find(platform_key());
    if (entry == platforms->end() || !entry->is_object()) return std::optional<Update>{};
    auto url = optional_string(*entry, "url");
    auto signature = optional_string(*entry, "signature");
    if (!url || !signature) return fail("the update manifest lacks the download or its signature");
    Update u;
    u.version = *version;
    u.current_version = current_version;
    u.date = optional_string(manifest, "date");
    u.body = optional_string(manifest, "notes");
    u.url = *url;
    u.signature = *signature;
    return std::optional<Update>(std::move(u));
}

Result<void> download_and_install(const Update& update, const std::string& public_key, const std::string& target,
                                  const Progress& progress, const platform::Services& services,
                                  std::chrono::seconds timeout) {
    auto request = get(update.url, timeout, kMaxDownload);
    bool started = false;
    auto start = [&](std::optional<std::uint64_t> announced) {
        started = true;
        progress(Json{{"event", "Started"}, {"data", {{"contentLength", announced ? Json(*announced) : Json(nullptr)}}}});
    };
    request.on_body = [&](std::size_t piece, std::optional<std::uint64_t> announced) {
        if (!started) start(announced);
        progress(Json{{"event", "Progress"}, {"data", {{"chunkLength", piece}}}});
    };
    auto response = services.http->send(request);
    if (!response) {
        if (response.error() == platform::too_large_error(kMaxDownload)) return fail("the download is larger than allowed");
        return fail("download failed: " + response.error());
    }
    if (!started) start(std::nullopt);
    if (response->status != 200) return fail("download failed: HTTP " + platform::status_text(response->status));
    const std::string& bytes = response->body;
    progress(Json{{"event", "Finished"}, {"data", nullptr}});
    if (auto ok = minisign::verify(bytes, update.signature, public_key); !ok) {
        return fail("the update was refused: " + ok.error());
    }
    return replace_atomically(target, bytes);
}

}  // namespace pocavel::update

namespace pocavel::update {

Result<Json> Offer::check(const std::string& manifest_url, const std::string& current_version,
                          const platform::Services& services) {
    auto found = update::check(manifest_url, current_version, services);
    if (!found) return fail("the update check failed: " + found.error());
    if (!*found) return Json(nullptr);
    std::lock_guard lock(mutex_);
    pending_ = **found;
    return to_page_json(**found);
}

Result<void> Offer::install(const std::string& manifest_url, const std::string& current_version,
                            const std::string& public_key, const std::string& target, const Progress& progress,
                            const platform::Services& services) {
    if (installing_.exchange(true)) return fail("an update is already being installed");
    struct Done {
        std::atomic<bool>& flag;
        ~Done() { flag = false; }
    } done{installing_};
    std::optional<Update> chosen;
    {
        std::lock_guard lock(mutex_);
        chosen = pending_;
    }
    if (!chosen) {
        auto found = update::check(manifest_url, current_version, services);
        if (!found) return fail(found.error());
        if (!*found) return fail("no update is available");
        chosen = **found;
    }
    return download_and_install(*chosen, public_key, target, progress, services);
}

Offer& process_offer() {
    static auto* offer = new Offer();
    return *offer;
}

}  // namespace pocavel::update
