/*
 * Passes the arguments to program_main, whose result becomes the exit status.
 */
#include "app/command_line.hpp"

int main(int argc, char** argv) { return tervane::program_main(argc, argv); }
