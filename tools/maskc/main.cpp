/*
 * Hands the arguments after the program name to maskc::Run, whose result becomes the exit status.
 */
#include <iostream>

#include "tools/maskc/maskc.h"

int main(int argc, char** argv) {
  const std::vector<std::string> args(argv + 1, argv + argc);
  return maskc::Run(args, std::cout, std::cerr);
}
