#pragma once

#include <span>

#include "bridge/dispatcher.hpp"

namespace pocavel::bridge {

// `pocavel call NAME [JSON]` against `table`: 0 on success, 1 when the command rejects, 2 for an
// unusable command line.
int call_main(int argc, char** argv, std::span<const Command> table);

}  // namespace pocavel::bridge
