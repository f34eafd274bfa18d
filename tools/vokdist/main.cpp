/*
 * Passes the arguments without the program name to Run and returns its exit status.
 */
#include <iostream>

#include "tools/vokdist/vokdist.h"

int main(int argc, char** argv) {
  const std::vector<std::string> args(argv + 1, argv + argc);
  return vokdist::Run(args, std::cout, std::cerr);
}
