#pragma once

#include <string>
#include <vector>

#include "core/result.hpp"
#include "places/call.hpp"
#include "storage/types.hpp"

namespace pocavel::system {

// The largest (at most 20) non-empty children of one folder inside the allowed listing roots.
Result<std::vector<types::SubDirInfo>> list_subdirs(const std::string& path, const places::Call& call);

}  // namespace pocavel::system
