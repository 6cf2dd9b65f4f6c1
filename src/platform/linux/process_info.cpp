#include "platform/process_info.hpp"

#include <fstream>
#include <string>

namespace pocavel::platform {

long resident_kib() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.starts_with("VmRSS:")) return std::stol(line.substr(6));
    }
    return -1;
}

}  // namespace pocavel::platform
