#include "storage/disk.hpp"

#include "core/env.hpp"
#include "core/path.hpp"
#include "core/process.hpp"
#include "core/text.hpp"
#include "places/places.hpp"

namespace pocavel::storage {

namespace {
std::uint64_t blocks_to_bytes(const std::string& field) {
    unsigned long long blocks = 0;
    if (!text::parse_u64(field, blocks)) return 0;
    // Saturate rather than wrap on absurd block counts.
    if (blocks > UINT64_MAX / 1024) return UINT64_MAX;
    return blocks * 1024;
}
}  // namespace

Result<types::DiskInfo> parse_df_output(std::string_view output) {
    auto lines = text::split_lines(output);
    if (lines.size() < 2) return fail("Failed to parse df output");
    auto fields = text::split_whitespace(lines[1]);
    if (fields.size() < 4) return fail("Unexpected df output format");
    types::DiskInfo info;
    info.total_bytes = blocks_to_bytes(fields[1]);
    info.free_bytes = blocks_to_bytes(fields[3]);
    info.used_bytes = info.free_bytes > info.total_bytes ? 0 : info.total_bytes - info.free_bytes;
    return info;
}

Result<types::DiskInfo> get_disk_info(const platform::Services& os) {
    auto home = env::home();
    if (!home) return fail(home.error());
    auto out = os.processes->run("df", {"-k", *home});
    if (!out) return fail(out.error());
    return parse_df_output(out->stdout_text);
}

Result<types::StorageBreakdown> get_storage_breakdown() {
    auto info = get_disk_info();
    if (!info) return fail(info.error());
    return types::StorageBreakdown{
        .total_bytes = info->total_bytes,
        .free_bytes = info->free_bytes,
        .categories = {{.name = "used", .size_bytes = info->used_bytes, .color = "#7652df"}},
    };
}

namespace {
// A base folder or download folder the user moved elsewhere is found by where it lies, as no
// needle can know its name.
bool lies_in_movable_place(std::string_view path, const places::Place& row, const Result<std::string>& home) {
    using places::Base;
    const Base base = row.at.base;
    if (!home || row.label == nullptr || base == Base::home || base == Base::system || base == Base::absolute) return false;
    return path::starts_with_components(path, places::resolve(row.at, *home));
}
}  // namespace

std::string detect_category(std::string_view path, Lang lang) {
    std::string lowered = text::to_lower(path);
    const auto home = env::home();
    for (const auto& row : places::current_layout().places) {
        // A row that expands speaks for its matches only; its needles say where its place lies,
        // and the other caches are logged under the group of the folder that holds them.
        if (!row.expand.empty()) {
            if (places::in_expansion(path, row, home.value_or(""))) return row.label->in(lang);
            continue;
        }
        for (std::string_view needle : row.needles) {
            if (!needle.empty() && text::contains(lowered, needle)) return row.label->in(lang);
        }
        if (lies_in_movable_place(path, row, home)) return row.label->in(lang);
    }
    return places::labels::kOther.in(lang);
}

}  // namespace pocavel::storage
