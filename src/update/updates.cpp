#include "update/updates.hpp"

#include <curl/curl.h>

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

void global_curl_init() {
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

struct Transfer {
    std::string body;
    std::size_t limit = 0;
    bool too_large = false;
    const Progress* progress = nullptr;
    bool started = false;
    CURL* curl = nullptr;
};

void emit_started(Transfer& t) {
    if (t.started || t.progress == nullptr) return;
    t.started = true;
    curl_off_t length = -1;
    curl_easy_getinfo(t.curl, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length);
    Json data = {{"contentLength", length >= 0 ? Json(static_cast<std::uint64_t>(length)) : Json(nullptr)}};
    (*t.progress)(Json{{"event", "Started"}, {"data", data}});
}

std::size_t on_body(char* data, std::size_t size, std::size_t count, void* user) {
    auto& t = *static_cast<Transfer*>(user);
    std::size_t n = size * count;
    if (t.body.size() + n > t.limit) {
        t.too_large = true;
        return 0;
    }
    emit_started(t);
    t.body.append(data, n);
    if (t.progress != nullptr) (*t.progress)(Json{{"event", "Progress"}, {"data", {{"chunkLength", n}}}});
    return n;
}

Result<std::string> fetch(const std::string& url, std::chrono::seconds timeout, std::size_t limit,
                          const Progress* progress) {
    global_curl_init();
    CURL* curl = curl_easy_init();
    if (curl == nullptr) return fail("the HTTP client could not start");
    Transfer t;
    t.limit = limit;
    t.progress = progress;
    t.curl = curl;
    curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
    curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(curl, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(curl, CURLOPT_MAXREDIRS, 5L);
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(curl, CURLOPT_TIMEOUT, static_cast<long>(timeout.count()));
    curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT, 15L);
    curl_easy_setopt(curl, CURLOPT_USERAGENT, "Pocavel");
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, on_body);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &t);
    CURLcode rc = curl_easy_perform(curl);
    long status = 0;
    curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
    if (rc == CURLE_OK) emit_started(t);
    curl_easy_cleanup(curl);
    if (t.too_large) return fail("the download is larger than allowed");
    if (rc != CURLE_OK) return fail(std::string("download failed: ") + curl_easy_strerror(rc));
    if (status != 200) return fail("download failed: HTTP " + std::to_string(status));
    return std::move(t.body);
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
                                    std::chrono::seconds timeout) {
    auto text = fetch(manifest_url, timeout, kMaxManifest, nullptr);
    if (!text) return fail(text.error());
    Json manifest = Json::parse(*text, nullptr, false);
    if (manifest.is_discarded() || !manifest.is_object()) return fail("the update manifest is not a JSON object");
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
                                  const Progress& progress, std::chrono::seconds timeout) {
    auto bytes = fetch(update.url, timeout, kMaxDownload, &progress);
    if (!bytes) return fail(bytes.error());
    progress(Json{{"event", "Finished"}, {"data", nullptr}});
    if (auto ok = minisign::verify(*bytes, update.signature, public_key); !ok) {
        return fail("the update was refused: " + ok.error());
    }
    return replace_atomically(target, *bytes);
}

}  // namespace pocavel::update

namespace pocavel::update {

Json Offer::check(const std::string& manifest_url, const std::string& current_version) {
    auto found = update::check(manifest_url, current_version);
    if (!found || !*found) return Json(nullptr);
    std::lock_guard lock(mutex_);
    pending_ = **found;
    return to_page_json(**found);
}

Result<void> Offer::install(const std::string& manifest_url, const std::string& current_version,
                            const std::string& public_key, const std::string& target, const Progress& progress) {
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
        auto found = update::check(manifest_url, current_version);
        if (!found) return fail(found.error());
        if (!*found) return fail("no update is available");
        chosen = **found;
    }
    return download_and_install(*chosen, public_key, target, progress);
}

Offer& process_offer() {
    static auto* offer = new Offer();
    return *offer;
}

}  // namespace pocavel::update
