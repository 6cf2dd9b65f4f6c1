#pragma once

#include <span>

#include "bridge/dispatcher.hpp"

namespace pocavel::shell {

// The one table of every command the page can call; every transport is handed this one.
std::span<const bridge::Command> command_table();

}  // namespace pocavel::shell
