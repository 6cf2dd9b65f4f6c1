#include "storage/disk.hpp"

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

Result<types::DiskInfo> get_disk_info(const places::Call& call) {
    const auto& home = call.home();
    if (!home) return fail(home.error());
    auto out = call.services->processes->run("df", {"-k", *home});
    if (!out) return fail(out.error());
    return parse_df_output(out->stdout_text);
}

Result<types::StorageBreakdown> get_storage_breakdown(const places::Call& call) {
    auto info = get_disk_info(call);
    if (!info) return fail(info.error());
    return types::StorageBreakdown{
        .total_bytes = info->total_bytes,
        .free_bytes = info->free_bytes,
        .categories = {{.name = "used", .size_bytes = info->used_bytes, .color = "#7652df"}},
    };
}

Categories::Categories(const places::Homes& homes) {
    using places::Base;
    // A base folder or download folder the user moved elsewhere is found by where it lies, as no
    // needle can know its name.
    for (const auto& row : homes.layout->places) {
        const Base base = row.at.base;
        const bool movable = homes.home && row.label != nullptr && base != Base::home && base != Base::system &&
                             base != Base::absolute;
        rows_.push_back({&row, places::resolve(row.at, homes), movable});
    }
}

std::string Categories::of(std::string_view path, Lang lang) const {
    std::string lowered = text::to_lower(path);
    for (const auto& [row, root, movable] : rows_) {
        // A row that expands speaks for its matches only; its needles say where its place lies,
        // and the other caches are logged under the group of the folder that holds them.
        if (!row->expand.empty()) {
            if (places::in_expansion_below(path, *row, root)) return row->label->in(lang);
            continue;
        }
        for (std::string_view needle : row->needles) {
            if (!needle.empty() && text::contains(lowered, needle)) return row->label->in(lang);
        }
        if (movable && path::starts_with_components(path, root)) return row->label->in(lang);
    }
    return places::labels::kOther.in(lang);
}

std::string detect_category(std::string_view path, Lang lang, const places::Homes& homes) {
    return Categories(homes).of(path, lang);
}

}  // namespace pocavel::storage
