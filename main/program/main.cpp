// torva: the instrument program.
#include <cstdio>
#include <exception>

#include "program/ProcessEntry.h"

// Returns RunProgram's result as the exit status, or 1 after printing an escaped std::exception.
int main(int argc, char** argv) {
  try {
    return BrellStartup::RunProgram(argc, argv);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "torva: %s\n", e.what());
    return 1;
  }
}
