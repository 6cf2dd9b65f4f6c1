#include "lib/run.hpp"

#include <cstring>
#include <iostream>

#include "lib/cli.hpp"

namespace pocavel::lib {

// Only "call" as the first argument is handled here. Any other argument list prints the usage line
// and exits with status 2.
int run(int argc, char** argv) {
    if (argc >= 2 && std::strcmp(argv[1], "call") == 0) return call_main(argc, argv);
    std::cerr << "usage: pocavel [call NAME [JSON] | --browser [--port N]]\n";
    return 2;
}

}  // namespace pocavel::lib
