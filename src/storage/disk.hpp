#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "core/lang.hpp"
#include "core/result.hpp"
#include "places/call.hpp"
#include "places/places.hpp"
#include "storage/types.hpp"

namespace pocavel::storage {

// Totals of the volume that holds the home folder, from `df -k HOME`.
Result<types::DiskInfo> get_disk_info(const places::Call& call);
Result<types::StorageBreakdown> get_storage_breakdown(const places::Call& call);

// Parses what `df -k` printed; exposed for tests.
Result<types::DiskInfo> parse_df_output(std::string_view output);

// The groups of one call's layout, every place resolved once, for labelling many paths.
class Categories {
public:
    explicit Categories(const places::Homes& homes);

    // Localised label of the group a path belongs to. Never fails.
    std::string of(std::string_view path, Lang lang) const;

private:
    struct Row {
        const places::Place* place;
        std::string root;   // where the place lies for the call
        bool movable;       // a base folder or the download folder, found by where it lies
    };
    std::vector<Row> rows_;
};

// The group of one path in the call's layout (by default the process's own).
std::string detect_category(std::string_view path, Lang lang, const places::Homes& homes = places::process_call().homes);

}  // namespace pocavel::storage
