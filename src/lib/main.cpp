#include "lib/run.hpp"

// The arguments go straight to run, and its result becomes the exit status.
int main(int argc, char** argv) { return pocavel::lib::run(argc, argv); }
