#include "storage/sizing.hpp"

#include <atomic>
#include <thread>

#include "core/path.hpp"
#include "core/process.hpp"
#include "core/text.hpp"
#include "platform/files.hpp"

namespace pocavel::storage {

Result<std::uint64_t> get_dir_size(const std::string& path, const platform::Services& os) {
    // du would read a relative path that begins with "-" as an option; "./" keeps it a path.
    std::string operand = path.starts_with('-') ? "./" + path : path;
    auto out = os.processes->run("du", {"-sk", operand});
    if (!out) return fail(out.error());
    if (!out->success()) return fail("一部の項目を読み取れません。権限を確認してください / Some items could not be read");
    auto fields = text::split_whitespace(out->stdout_text);
    unsigned long long kib = 0;
    if (fields.empty() || !text::parse_u64(fields.front(), kib)) return fail("Invalid size response");
    if (kib > UINT64_MAX / 1024) return fail("Invalid size response");
    return static_cast<std::uint64_t>(kib) * 1024;
}

void parallel_for(std::size_t count, std::size_t parallelism, const std::function<void(std::size_t)>& work) {
    if (count == 0) return;
    std::size_t threads = std::max<std::size_t>(1, std::min(parallelism, count));
    std::atomic<std::size_t> next{0};
    auto worker = [&] {
        for (std::size_t i = next++; i < count; i = next++) work(i);
    };
    std::vector<std::jthread> pool;
    pool.reserve(threads - 1);
    for (std::size_t t = 1; t < threads; ++t) pool.emplace_back(worker);
    worker();
}

std::vector<Result<std::uint64_t>> get_dir_sizes(const std::vector<std::string>& paths) {
    std::vector<Result<std::uint64_t>> sizes(paths.size(), fail(""));
    parallel_for(paths.size(), kSizingParallelism, [&](std::size_t i) { sizes[i] = get_dir_size(paths[i]); });
    return sizes;
}

std::uint64_t path_sizes(const std::vector<std::string>& paths) {
    std::vector<std::string> dirs;
    std::uint64_t total = 0;
    for (const auto& p : paths) {
        auto info = platform::file_info(p);
        if (!info) continue;
        if (info->is_dir()) {
            dirs.push_back(p);
        } else {
            total += info->size;
        }
    }
    for (const auto& size : get_dir_sizes(dirs)) total += size.value_or(0);
    return total;
}

}  // namespace pocavel::storage
