// The command table: every native command the page can call, with its arguments and running mode.
#include <vector>

#include "lib/dispatcher.hpp"
#include "storage/disk.hpp"
#include "storage/sizing.hpp"
#include "system/list_subdirs.hpp"

namespace pocavel::lib {

std::span<const Command> command_table() {
    using enum RunMode;
    using Str = std::string;
    static const std::vector<Command> table = {
        // storage
        command("get_disk_info", blocking, storage::get_disk_info),
        command("get_storage_breakdown", blocking, storage::get_storage_breakdown),
        command("get_dir_size", main, storage::get_dir_size, Required<Str>{"path"}),
        // system
        command("list_subdirs", blocking, system::list_subdirs, Required<Str>{"path"}),
    };
    return table;
}

}  // namespace pocavel::lib
