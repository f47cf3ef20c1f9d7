/*
 * Hands the process arguments to run and returns its exit status.
 */
#include "run.hpp"

int main(int argc, char** argv) { return plyx::cli::run(argc, argv); }
