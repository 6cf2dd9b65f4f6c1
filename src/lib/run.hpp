#pragma once

namespace pocavel::lib {

// The process entry's only work: picks the front (desktop window, browser mode or command line) and
// returns the exit status.
int run(int argc, char** argv);

}  // namespace pocavel::lib
