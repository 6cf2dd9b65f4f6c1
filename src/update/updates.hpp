#pragma once

#include <atomic>
#include <chrono>
#include <functional>
#include <mutex>
#include <optional>
#include <string>

#include "core/json.hpp"
#include "core/result.hpp"
#include "platform/services.hpp"

namespace pocavel::update {

// The update manifest at "<website origin>/updates/latest.json":
//   {"version": "1.4.0", "notes": "...", "date": "2025-01-31T12:00:00Z",
//    "platforms": {"linux-x86_64": {"url": "https://...", "signature": "<minisign signature>"}}}
// The download is a ustar archive holding exactly the new program ("pocavel") and its window
// module ("pocavel-window.so"); the signature is the archive's .minisig text (or its base64).
struct Update {
    std::string version;
    std::string current_version;
    std::optional<std::string> date;
    std::optional<std::string> body;
    std::string url;
    std::string signature;
};

// What the page receives: {version, currentVersion, date, body}.
Json to_page_json(const Update& update);

// "linux-" followed by the machine name ("linux-x86_64", "linux-aarch64").
std::string platform_key();

// True when `candidate` is a higher dotted version than `current` ("1.10.0" > "1.9.2"); a
// pre-release or build suffix is ignored, anything unreadable is never newer.
bool is_newer(const std::string& candidate, const std::string& current);

// Reads the manifest through `services.http`: an update for this platform that is newer than
// `current_version`, or nothing. A site that cannot be reached or a manifest that cannot be read
// is an error, never "no update".
Result<std::optional<Update>> check(const std::string& manifest_url, const std::string& current_version,
                                    const platform::Services& services,
                                    std::chrono::seconds timeout = std::chrono::seconds(15));

// Progress as the page receives it: {event: "Started"|"Progress"|"Finished", data}.
using Progress = std::function<void(const Json& progress)>;

// Downloads the update through `services.http`, verifies its signature with `public_key` and only
// then replaces the window module the program at `target` opens and `target` itself (the installed
// program), each in one rename. On any failure both are left as they were.
Result<void> download_and_install(const Update& update, const std::string& public_key, const std::string& target,
                                  const Progress& progress, const platform::Services& services,
                                  std::chrono::seconds timeout = std::chrono::seconds(600));

}  // namespace pocavel::update

namespace pocavel::update {

// The page's two update operations. A check keeps what it found, so the install the page asks for
// next installs exactly what was offered; only one install runs at a time.
class Offer {
public:
    // The update as the page receives it, null when there is no newer version, or the reason the
    // check failed (the page logs it, offers nothing and tries again at the next start).
    Result<Json> check(const std::string& manifest_url, const std::string& current_version,
                       const platform::Services& services);

    // Installs the update found by the last check (checking again when there was none) over
    // `target`; progress goes to `progress`.
    Result<void> install(const std::string& manifest_url, const std::string& current_version,
                         const std::string& public_key, const std::string& target, const Progress& progress,
                         const platform::Services& services);

private:
    std::mutex mutex_;
    std::optional<Update> pending_;
    std::atomic<bool> installing_{false};
};

// The process's one offer; never destroyed, since an install may still run while the process exits.
Offer& process_offer();

}  // namespace pocavel::update
