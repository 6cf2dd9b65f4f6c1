#pragma once

namespace pocavel::shell {

// The process entry's only work: picks the front (desktop window, browser mode or command line) and
// returns the exit status.
int run(int argc, char** argv);

}  // namespace pocavel::shell
