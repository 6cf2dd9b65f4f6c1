#pragma once

#include <string>

#include "places/call.hpp"
#include "support/fixture.hpp"

namespace pocavel::places {

// The folders a call in this process's environment works with, HOME taken as `home`.
inline Homes env_homes(const std::string& home) {
    testing::ScopedEnv named("HOME", home);
    return process_call().homes;
}

}  // namespace pocavel::places
