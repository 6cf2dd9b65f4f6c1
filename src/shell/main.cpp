/*
 * Process entry point; hands the arguments to shell::run and returns its status.
 */
#include "shell/run.hpp"

int main(int argc, char** argv) { return pocavel::shell::run(argc, argv); }
