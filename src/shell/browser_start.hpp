#pragma once

namespace pocavel::shell {

// Browser mode: serves the embedded page and the bridge on 127.0.0.1:`port` (0 picks a free
// port), prints "http://127.0.0.1:PORT/?token=TOKEN" as the one line on standard output, and runs
// until SIGINT or SIGTERM. Returns the exit status.
int run_browser(int port);

}  // namespace pocavel::shell
