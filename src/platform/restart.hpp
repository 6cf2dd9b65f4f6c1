#pragma once

namespace pocavel::platform {

// Remembers the command line the process started with, for restart_process.
void remember_command_line(int argc, char** argv);

// Replaces the process with a new start of its program file (possibly updated since) with the same
// arguments; returns only on failure.
void restart_process();

}  // namespace pocavel::platform
