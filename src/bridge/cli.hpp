#pragma once

namespace pocavel::bridge {

// `pocavel call NAME [JSON]`: 0 on success, 1 when the command rejects, 2 for an unusable command line.
int call_main(int argc, char** argv);

}  // namespace pocavel::bridge
